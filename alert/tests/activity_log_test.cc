#include "activity_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "alert_fixture.h"
#include "plat/file.h"

namespace alert {
namespace {

using testing::AlertFixture;

class ActivityLogTest : public AlertFixture {};

TEST_F(ActivityLogTest, AppendsMessagesExactlyAsFormatted) {
  context_.log.LogMessage("Open file failed.file = %s\r\n", "C:\\ALERT\\A.DAT");
  context_.log.LogMessage("Sending Broadcast.\r\n");
  // The argument's own line end is kept beside the format's, which is why the expected text closes
  // with two.
  context_.log.LogMessage("%s\r\n", "line\r\n");
  EXPECT_EQ("Open file failed.file = C:\\ALERT\\A.DAT\r\nSending Broadcast.\r\nline\r\n\r\n",
            Log());
}

TEST_F(ActivityLogTest, TruncatedLogIsWrittenFromTheStart) {
  context_.log.LogMessage("first\r\n");
  std::filesystem::resize_file(home_ + "/LOG/ALERT.LOG", 0);
  context_.log.LogMessage("second\r\n");
  EXPECT_EQ("second\r\n", Log());
}

TEST_F(ActivityLogTest, LongMessageIsWrittenWhole) {
  std::string profile(300, 'p');
  context_.log.LogMessage(
      "Failed to Login to Email as %s. (%d)\r\nPlease Verify User and Make Sure That MS Mail Is "
      "Running.\r\n",
      profile.c_str(), 5);
  std::string want = "Failed to Login to Email as " + profile +
                     ". (5)\r\nPlease Verify User and Make Sure That MS Mail Is Running.\r\n";
  // Guards the test itself: the 300-character profile takes the message well past 128 characters.
  EXPECT_GT(want.size(), 128u);
  EXPECT_EQ(want, Log());
}

TEST_F(ActivityLogTest, MessageIsLostWhenTheLogCannotBeOpened) {
  // Another program holds the log open and denies writing.
  plat::File holder;
  ASSERT_EQ(plat::kSuccess,
            plat::File::Open(home_ + "/LOG/ALERT.LOG", plat::kReadWrite, plat::kShareRead,
                             plat::Disposition::kOpenAlways, &holder));
  context_.log.LogMessage("dropped\r\n");
  holder.Close();
  // The earlier failure must not stick: once the holder has closed, logging works again, and the
  // dropped message is not made up later.
  context_.log.LogMessage("kept\r\n");
  EXPECT_EQ("kept\r\n", Log());

  // A missing log directory: nothing is written, nothing fails.
  std::filesystem::remove_all(home_ + "/LOG");
  context_.log.LogMessage("nowhere\r\n");
  EXPECT_FALSE(std::filesystem::exists(home_ + "/LOG"));
}

TEST_F(ActivityLogTest, ConsoleEchoesEveryMessage) {
  std::FILE* console = std::tmpfile();
  ASSERT_NE(nullptr, console);
  context_.log.LogMessage("before\r\n");
  // Set after the first message, so "before" must be missing from the echo.
  context_.log.set_console(console);
  context_.log.LogMessage("one %d\r\n", 1);
  std::filesystem::remove_all(home_ + "/LOG");  // the echo does not need the file
  context_.log.LogMessage("two\r\n");
  // A stream that was just written must be repositioned before it is read.
  std::rewind(console);
  char buf[64] = {};
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, console);
  std::fclose(console);
  EXPECT_EQ("one 1\r\ntwo\r\n", std::string(buf, n));
}

TEST_F(ActivityLogTest, FatalReportGoesToTheEventLogAndStops) {
  bool stopped = false;
  // The callback merely sets a flag, so the test outlives the fatal report.
  context_.log.set_stop_signal([&] { stopped = true; });
  // The error code has to be in place before the call: it comes back as the first string, with a
  // leading space.
  plat::SetLastError(1053);
  context_.log.ReportFatal("SetServiceStatus");
  ASSERT_EQ(1u, root_.events().events().size());
  const auto e = root_.events().events()[0];
  EXPECT_EQ("Tamberly Alert Notification Service", e.source);
  EXPECT_EQ(plat::EventType::kError, e.type);
  EXPECT_EQ(0, e.category);
  EXPECT_EQ(0xC0000001u, e.event_id);
  EXPECT_EQ((std::vector<std::string>{" 1053", "SetServiceStatus"}), e.strings);
  EXPECT_TRUE(stopped);
  EXPECT_EQ("", Log());  // never in the activity log
}

// The failures the tools look for, among the lines the Parts give.
TEST(ActivityLogFailureTest, FailureLinesAreTold) {
  struct Case {
    const char* line;
    bool failure;
  } cases[] = {
      {"Failed to Login to Email as ops. (3)", true},
      {"Cannot DialPhone. Error:3, Retry 2", true},
      {"Could not Print Trouble Ticket(s).", true},
      {"CreatFile error Error =2, port = COM1", true},
      {"No Modem has been assigned", true},
      {"ALERT: No Message Go ahead - Hanging up line", true},
      {"Open file failed.file = C:\\ALERT\\A.DAT", true},
      {"Failed to Send SNMP/IP Packet.", true},
      {"Sending SNMP/IP packet.", false},
      {"Trouble Ticket(s) sent successfully.", false},
      {"   Paging - 5551234/77", false},
      {"Please Verify User and Make Sure That MS Mail Is Running.", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsFailureMessage(c.line), c.failure) << c.line;
}

// The tools show a code's text beside the log's line: Simple MAPI codes for
// mail, Win32 codes for the rest, the port's in hexadecimal.
TEST(ActivityLogFailureTest, CodesGetTheirTexts) {
  struct Case {
    const char* line;
    const char* text;
  } cases[] = {
      {"Failed to Send Broadcast to \\\\SERVER1. (53)", "53: The network path was not found."},
      {"Failed to Send Broadcast to \\\\NOBODY. (2273)",
       "2273: This message alias could not be found on the network."},
      {"Failed to Send E-Mail to ops@example.com. (23)",
       "23: The mail server cannot be reached (refused or no route): check the profile's URL."},
      {"Failed to Login to Email as OPS. (3)",
       "3: The mail server refused the login: check the profile's user and password."},
      {"CreatFile error Error =2, port = COM1", "2: The system cannot find the file specified."},
      {"Cannot DialPhone. Error:1460, Retry 2",
       "1460: This operation returned because the timeout period expired."},
      {"No Modem has been assigned", ""},
      {"Failed to Connect to \\\\SRV\\Q. (99999)", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExplainFailureCode(c.line), c.text) << c.line;
}

}  // namespace
}  // namespace alert
