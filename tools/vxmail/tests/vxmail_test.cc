// Runs the vxmail program on a temporary root and reads back what it wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "mail_settings.h"
#include "plat/test_root.h"

namespace {

// Each test drives the vxmail binary through Run and then checks the result by a second route: the
// settings library opened on the same temporary root. What the tool stored is thus judged by what
// the library reads back, not by what the tool prints.
class VxmailTest : public ::testing::Test {
 protected:
  // Returns the tool's exit code; `input` becomes its standard input, which is how the password
  // tests supply a secret.
  int Run(const std::string& args, std::string* out = nullptr, const std::string& input = "") {
    return root_.RunTool("vxmail", args, out, input);
  }
  // Builds a new object at every call, so each check reads what the last Run left in the root.
  vxmapi::MailSettings settings() { return vxmapi::MailSettings(plat::Root::At(root_.dir())); }

  plat::TestRoot root_;
};

TEST_F(VxmailTest, ProfilesCredentialsAndAddresses) {
  ASSERT_EQ(Run("profile add Ops --url smtp://127.0.0.1:2525/alerthost --sender alert@example.com "
                "--user ops --tls try --timeout 20"),
            0);
  // Typed in lower case on purpose: the default must later read back as "Ops", the stored
  // spelling.
  ASSERT_EQ(Run("default ops"), 0);
  // The inner space must survive, while the newline that ends the input must not become part of
  // the password.
  ASSERT_EQ(Run("password Ops", nullptr, "pa ss-word\n"), 0);
  ASSERT_EQ(Run("address add 'Night Operator' night@example.com"), 0);

  vxmapi::MailProfile p;
  ASSERT_TRUE(settings().FindProfile("OPS", &p));
  EXPECT_EQ(p.smtp_url, "smtp://127.0.0.1:2525/alerthost");
  EXPECT_EQ(p.user_name, "ops");
  EXPECT_EQ(p.tls, vxmapi::TlsMode::kTry);
  EXPECT_EQ(p.timeout_seconds, 20u);
  EXPECT_EQ(settings().DefaultProfile(), "Ops");
  std::string password;
  ASSERT_TRUE(settings().LoadCredentials("Ops", &password));
  EXPECT_EQ(password, "pa ss-word");
  struct stat sb;
  ASSERT_EQ(stat(settings().CredentialsPath("Ops").c_str(), &sb), 0);
  // The mask keeps the permission bits only; 0600 means that the owner alone can read and write
  // the file.
  EXPECT_EQ(sb.st_mode & 0777, 0600u);

  std::string out;
  ASSERT_EQ(Run("show", &out), 0);
  EXPECT_NE(out.find("Default profile: Ops"), std::string::npos);
  EXPECT_NE(out.find("password: stored"), std::string::npos);
  EXPECT_NE(out.find("Night Operator <night@example.com>"), std::string::npos);
  // Here npos is the wanted result: show may say that a password is stored but must not print it.
  EXPECT_EQ(out.find("pa ss-word"), std::string::npos);

  // Only the first line counts, and its CRLF ending is dropped, so the stored value is
  // "from-file".
  std::string file = root_.Write("pw.txt", "from-file\r\nsecond line\n");
  ASSERT_EQ(Run("password Ops --file '" + file + "'"), 0);
  ASSERT_TRUE(settings().LoadCredentials("Ops", &password));
  EXPECT_EQ(password, "from-file");

  ASSERT_EQ(Run("forget Ops"), 0);
  EXPECT_FALSE(settings().HasCredentials("Ops"));
  ASSERT_EQ(Run("address remove 'night operator'"), 0);
  ASSERT_EQ(Run("profile remove Ops"), 0);
  // Removing the default profile must also clear the default, or it would name a profile that is
  // gone.
  EXPECT_EQ(settings().DefaultProfile(), "");
}

TEST_F(VxmailTest, ErrorsExitNonZeroWithAMessage) {
  // Usage errors, where the command line itself is wrong, exit with 2; well-formed commands that
  // cannot be carried out exit with 1.
  constexpr int kUsage = 2, kFailure = 1;
  struct Case {
    const char* args;
    const char* input;
    int code;
    const char* message;
  } cases[] = {
      {"", "", kUsage, "missing command"},
      {"frobnicate", "", kUsage, "unknown command"},
      {"profile add X --url http://evil/ --sender a@b", "", kUsage, "--url must be"},
      {"profile add X --url smtp://h --sender 'a@b>'", "", kUsage, "--sender must be"},
      {"profile add X --sender a@b", "", kUsage, "--url is required"},
      {"password Nobody", "pw\n", kFailure, "profile Nobody: not found"},
      {"password Ops s3cret", "", kUsage, "unexpected argument"},  // never from the command line
      {"password Ops", "", kFailure, "no password given for profile Ops"},
      {"address add 'A' not-an-address", "", kFailure, "address A: invalid value"},
      {"default Nobody", "", kFailure, "profile Nobody: not found"},
  };
  // Ops has to exist so that "password Ops" with empty input gets past the profile lookup and
  // fails on the missing password instead.
  ASSERT_EQ(Run("profile add Ops --url smtp://127.0.0.1 --sender alert@example.com"), 0);
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(Run(c.args, &out, c.input), c.code) << c.args;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.args << ": " << out;
    // Checked for each case, though it matters for the one that passes s3cret as an argument: the
    // error must not echo it.
    EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
  }
  for (const char* command : {"profile add", "password", "address remove"}) {
    std::string out;
    EXPECT_EQ(Run(std::string(command) + " --help", &out), 0);
    // rfind with position 0 matches only at the start, so the help must open with the usage line
    // of that very command.
    EXPECT_EQ(out.rfind(std::string("usage: vxmail ") + command, 0), 0u) << out;
  }
  std::string out;
  EXPECT_EQ(Run("--help", &out), 0);
  EXPECT_NE(out.find("usage: vxmail"), std::string::npos);
}

}  // namespace
