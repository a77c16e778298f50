#include "tool_support.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "plat/error_text.h"
#include "plat/registry.h"

namespace vxtool {

Cli::Cli(std::string_view tool, std::string_view overview,
         std::initializer_list<Subcommand> subcommands)
    : tool_(tool), overview_(overview), subcommands_(subcommands) {}

std::string_view Cli::HelpOf(std::string_view name) const {
  for (const Subcommand& s : subcommands_) {
    if (s.name == name) return s.help;
  }
  return overview_;
}

bool Cli::Help(const std::vector<std::string>& args, std::size_t words) const {
  bool asked = false;
  for (const std::string& a : args) asked = asked || a == "--help" || a == "-h";
  if (!asked) return false;
  // The longest run of leading words that names a subcommand.
  std::string name;
  std::string_view help = overview_;
  for (std::size_t i = 0; i < words && i < args.size() && args[i].rfind("-", 0) != 0; ++i) {
    name += (i ? " " : "") + args[i];
    for (const Subcommand& s : subcommands_) {
      if (s.name == name) help = s.help;
    }
  }
  std::fwrite(help.data(), 1, help.size(), stdout);
  return true;
}

int Cli::Fail(const std::string& message) const {
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(tool_.size()), tool_.data(), message.c_str());
  std::exit(kExitFailure);
}

int Cli::Usage(const std::string& message, std::string_view subcommand) const {
  const int n = static_cast<int>(tool_.size());
  std::fprintf(stderr, "%.*s: %s\nRun \"%.*s %.*s%s--help\" for usage.\n", n, tool_.data(),
               message.c_str(), n, tool_.data(), static_cast<int>(subcommand.size()),
               subcommand.data(), subcommand.empty() ? "" : " ");
  std::exit(kExitUsage);
}

std::string Reason(plat::Status status) {
  switch (status) {
    case plat::kErrFileNotFound: return "not found";
    case plat::kErrPathNotFound: return "its directory does not exist";
    case plat::kErrAccessDenied: return "access denied";
    case plat::kErrFileExists:
    case plat::kErrAlreadyExists: return "already exists";
    case plat::kErrInvalidParameter: return "invalid value";
    case plat::kErrInvalidName: return "invalid name";
    case plat::kErrDiskFull: return "the disk is full";
    case plat::kErrDirNotEmpty: return "not empty";
    case plat::kErrFilenameExcedRange: return "the path is too long";
    case plat::kErrSharingViolation: return "in use by another program";
    case plat::kErrBadNetPath: return "the machine cannot be reached";
    case plat::kErrBadNetName: return "no such network name";
    case plat::kErrNameNotFound: return "the name is not found";
    case plat::kErrNoNetwork: return "no network provider for it in the network map";
    case plat::kErrLogonFailure: return "the user name or password is refused";
    case plat::kErrInvalidPassword: return "a password is needed";
    default: {
      std::string text = plat::ErrorText(status);
      if (!text.empty() && text.back() == '.') text.pop_back();
      return "error " + std::to_string(status) + (text.empty() ? "" : " (" + text + ")");
    }
  }
}

std::string CatalogLoginSetting(const plat::Platform& platform, const char* name, const char* fallback) {
  constexpr const char* kCatalogLoginKey = "SOFTWARE\\Tamberly\\Vaultrix\\CurrentVersion\\Database";
  plat::RegKey key;
  std::string value;
  if (platform.registry().OpenKey(plat::Hive::kLocalMachine, kCatalogLoginKey, plat::KEY_READ, &key) ==
          plat::kSuccess &&
      key.QueryString(name, &value) == plat::kSuccess && !value.empty()) {
    return value;
  }
  return fallback;
}

std::string CatalogPasswordPath(const plat::Root& root) { return root.dir + "/catclient/password"; }

std::string CatalogPasswordProblem(const plat::Root& root) {
  const std::string path = CatalogPasswordPath(root);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return {};  // as the catalog client looks: through a link
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  if (!S_ISREG(st.st_mode)) return path + " is not a regular file; the catalog client does not use it";
  if (st.st_uid != geteuid()) {
    return path + " belongs to user " + std::to_string(st.st_uid) +
           ", not to this one; the catalog client does not use it";
  }
  if ((st.st_mode & 077) != 0) {
    return path + " has mode " + mode +
           ": others may read or change it, so the catalog client does not use it (chmod 600 " +
           path + ")";
  }
  return {};
}

std::string CatalogLoginFailure(int status, const std::string& status_text, const plat::Root& root) {
  std::string message = "cannot log in to the catalog: " + status_text + " (" + std::to_string(status) + ")";
  const std::string advice = DatabaseAdvice(status);
  if (!advice.empty()) message += ". " + advice;
  if (status == -1002) {
    message += " The catalog client's password is the file " + CatalogPasswordPath(root) +
               " (default mantle); vxqdb user-password of its user changes both.";
  }
  return message;
}

std::string DatabaseAdvice(int status) {
  switch (status) {
    case -2003:
    case -2005:
    case -2008:
      return "The database server does not answer: is it running? (vxsc query vxdbengine; "
             "start it with: vxsc start vxdbengine)";
    case -2009:
      return "The database server went away during the call: see vxsc query vxdbengine and "
             "vxsc events --source quorbisd.";
    case -1003:
      return "The server refuses the login: the database engine is paused (vxsc continue "
             "vxdbengine) or logins of other users are disabled (vxqdb login-enable).";
    case -1001:
      return "The server has no such user (vxqdb users lists them).";
    case -1002:
      return "The password is wrong.";
    default:
      return {};
  }
}

bool ParseNumber(std::string_view text, long long low, long long high, long long* out, int base) {
  if (text.empty()) return false;
  const std::string copy(text);  // strtoll needs the terminating NUL
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(copy.c_str(), &end, base);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  *out = v;
  return true;
}

std::string ReadLine(std::istream& in) {
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string ReadSecret() {
  const bool tty = isatty(STDIN_FILENO) != 0;
  termios saved{};
  if (tty) {
    std::fprintf(stderr, "Password: ");
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string secret = ReadLine(std::cin);
  if (tty) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");  // the Enter that was not echoed
  }
  return secret;
}

}  // namespace vxtool
