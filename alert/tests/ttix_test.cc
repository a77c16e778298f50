/*
 * Checks the trouble ticket from its text lines to the finished print job. Pure text helpers are
 * tested alone; the other tests map a print queue to a spool directory or to a live IPP printer,
 * print a ticket, and read the resulting PDF back as numbered lines. The queue mapping, registry
 * values and attachment files must be in place before printing, because the ticket takes its
 * target, company, location and attachments from them. Log text and returned status are compared
 * as well, so a failed connection or a refused job cannot pass for a printed ticket.
 */
#include "methods/ttix_notify.h"

#include <gtest/gtest.h>

#include <thread>

#include "alert_fixture.h"
#include "common/config_store.h"
#include "fixtures/ticket/peers.h"
#include "pause_throughout.h"
#include "plat/netconn.h"
#include "plat/netmap.h"

namespace alert {
namespace {

using alertcommon::PrintQueueRecipient;
using plat::testing::PdfGeometry;
using plat::testing::PdfPage;

const plat::NetMachine kServer{std::string(plat::kDefaultProvider), "OFFICE", "PRINTSRV",
                               "127.0.0.1"};
constexpr const char* kLaser = "\\\\PRINTSRV\\LASER";

// The frame lines are 73 characters wide, one more than the 72 at which message lines break.
const std::string kStars(73, '*');
const std::string kBlank = "*" + std::string(71, ' ') + "*";
const std::string kTitle = "*            Tamberly Alert Trouble Ticket Header                       *";

// The default password is a distinctive text, so later tests can search the service and printer
// logs for it and show that it did not leak there.
PrintQueueRecipient Queue(const std::string& name, const std::string& user = "printer",
                          const std::string& password = "s3cret-pw") {
  PrintQueueRecipient q;
  q.queue.Set(name);
  q.user.Set(user);
  q.password.Set(password);
  return q;
}

// Two digits keep the lines equally long up to 99, and their numbers show exactly where a page
// break fell.
std::string Numbered(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "line %02d", i);
  return buf;
}

class TicketTest : public testing::AlertFixture {
 protected:
  // The base fixture is constructed first, so root_ exists when map_ takes its registry. The empty
  // target makes LASER a spool-directory queue.
  TicketTest() : map_(root_.platform().registry()) {
    map_.SetQueue(kServer, "LASER", "");
    settings_.header[0].Set("Call the operator");
    // The tab must come out as one space, "Room 12", and the empty third header must still take up
    // its line.
    settings_.header[1].Set("Room\t12");
    settings_.header[2].Set("");
  }

  std::string Spool() const { return root_.dir() + "/spool/PRINTSRV/LASER"; }

  // The ticket's line height, in points, as the device measures it.
  double LinePoints() {
    std::unique_ptr<plat::PrinterDC> dc;
    EXPECT_EQ(plat::PrinterDC::Create(root_.platform(), "WINSPOOL", kLaser, &dc), plat::kSuccess);
    plat::TextExtent m;
    dc->GetTextExtentPoint("M", &m);
    // Device pixels become points at 72 to the inch. The gap belongs to the line height; without
    // it the error would grow down the page and lines would be read under wrong numbers.
    return (m.cy + kTicketLineGap) * 72.0 / plat::kPrinterDpi;
  }

  std::vector<PdfPage> ReadJob(const std::string& pdf) {
    PdfGeometry g;
    // Line numbers are worked out from the measured height, so the tests keep their row numbers if
    // the font metrics change.
    g.line_pt = LinePoints();
    return plat::testing::ReadPdf(pdf, g);
  }

  std::vector<std::string> Jobs() const { return testing::IppPrinterPeer::ListJobs(Spool()); }

  void SetUserValue(const char* name, const std::string& value) {
    ASSERT_EQ(context_.settings.WriteSettingString(alertcommon::kUserSubkey, nullptr, name,
                                                   value.c_str()),
              0u);
  }

  // The id names the directory, ev21 for 21, and has to match the id later passed to
  // PrintTroubleTicket.
  void Attach(std::int32_t id, const std::string& name, const std::string& content) {
    root_.Write("drive_c/ALERT/ev" + std::to_string(id) + "/" + name, content);
  }

  // The head takes rows 0 to 13: nine rows of frame, company, location and three configured header
  // lines. The message therefore starts at row 14.
  static void ExpectTicketHead(const PdfPage& page, const std::string& company,
                               const std::string& location) {
    EXPECT_EQ(page.Line(0), kStars);
    for (int k : {1, 2, 3, 5, 6, 7}) EXPECT_EQ(page.Line(k), kBlank) << k;
    EXPECT_EQ(page.Line(4), kTitle);
    EXPECT_EQ(page.Line(8), kStars);
    EXPECT_EQ(page.Line(9), "Company:" + company);
    EXPECT_EQ(page.Line(10), "Location:" + location);
    EXPECT_EQ(page.Line(11), "Call the operator");
    EXPECT_EQ(page.Line(12), "Room 12");
    EXPECT_EQ(page.Line(13), "");
  }

  // 40 numbered lines, CR LF and LF line ends taking turns.
  static std::string FortyLines() {
    std::string forty;
    for (int i = 1; i <= 40; ++i) forty += Numbered(i) + (i % 2 ? "\r\n" : "\n");
    return forty;
  }
  // Covers a tab, a line too long for the page, a blank line and a last line without a line end.
  static inline const std::string kSecondFile =
      "tab\there\n" + std::string(150, 'w') + "\n\nend";

  // A ticket with a one-line message and the files "first.log"
  // (FortyLines) and "second.txt" (kSecondFile).
  static void ExpectAttachmentPages(const std::vector<PdfPage>& pages, const std::string& message) {
    ASSERT_FALSE(pages.empty());
    ExpectTicketHead(pages[0], "", "");
    EXPECT_EQ(pages[0].Line(14), message);
    EXPECT_EQ(pages[0].Line(15), "");
    // The platform lists a directory in its own order: which file came first
    // shows in the ticket page's header.
    const PdfPage& ticket = pages[0];
    // After a one-line message on row 14 and a blank row 15, the first file's header stands on row
    // 16.
    if (ticket.Line(16).find("first.log") != std::string::npos) {
      ASSERT_EQ(pages.size(), 3u);
      EXPECT_EQ(ticket.Line(16), ">>>>>> Attached File (first.log)  <<<<<<<  Pg. 1");
      EXPECT_EQ(ticket.Line(17), "");
      for (int i = 1; i <= 33; ++i) EXPECT_EQ(ticket.Line(17 + i), Numbered(i));
      EXPECT_EQ(ticket.lines.rbegin()->first, 50);
      const PdfPage& continued = pages[1];
      EXPECT_EQ(continued.Line(0), ">>>>>> Attached File (first.log)  <<<<<<<  Pg. 2");
      EXPECT_EQ(continued.Line(1), "");
      for (int i = 34; i <= 40; ++i) EXPECT_EQ(continued.Line(i - 32), Numbered(i));
      // Blank rows have no entry in the map: one header and seven text lines make 8, although the
      // last row number is 8 as well and row 1 is empty.
      EXPECT_EQ(continued.lines.size(), 8u);
      const PdfPage& other = pages[2];
      EXPECT_EQ(other.Line(0), ">>>>>> Attached File (second.txt)  <<<<<<<  Pg. 1");
      EXPECT_EQ(other.Line(2), "tab here");
      // Attached text breaks at 71 characters, not 72, so 150 letters become 71 + 71 + 8.
      EXPECT_EQ(other.Line(3), std::string(71, 'w'));
      EXPECT_EQ(other.Line(4), std::string(71, 'w'));
      EXPECT_EQ(other.Line(5), std::string(8, 'w'));
      EXPECT_EQ(other.Line(6), "");
      EXPECT_EQ(other.Line(7), "end");
      // Rows 0, 2, 3, 4, 5 and 7 have text; rows 1 and 6 are blank and not counted.
      EXPECT_EQ(other.lines.size(), 6u);
    } else {
      // In this order both files fit on two pages: the short one ends on row 23 of the ticket
      // page, and the 40 lines take rows 2 to 41 of the next, short of row 50.
      ASSERT_EQ(pages.size(), 2u);
      EXPECT_EQ(ticket.Line(16), ">>>>>> Attached File (second.txt)  <<<<<<<  Pg. 1");
      EXPECT_EQ(ticket.Line(18), "tab here");
      EXPECT_EQ(ticket.Line(21), std::string(8, 'w'));
      EXPECT_EQ(ticket.Line(23), "end");
      const PdfPage& other = pages[1];
      EXPECT_EQ(other.Line(0), ">>>>>> Attached File (first.log)  <<<<<<<  Pg. 1");
      for (int i = 1; i <= 40; ++i) EXPECT_EQ(other.Line(1 + i), Numbered(i));
    }
  }

  plat::NetworkMap map_;
  alertcommon::TicketSettings settings_;
};

TEST(TicketTextTest, PrintableText) {
  // Bytes outside the printable ASCII range become one space apiece, so CR LF gives two and the
  // length is kept. The tilde, 0x7E, is the last character that passes.
  EXPECT_EQ(PrintableText("a\tb\r\nc\x01\x7f\x80\xff~ "), "a b  c    ~ ");
  // The explicit length is needed, since building the string from the bare literal would stop at
  // the NUL.
  EXPECT_EQ(PrintableText(std::string("x\0y", 3)), "x y");
}

TEST(TicketTextTest, MessageLines) {
  struct Case {
    std::size_t length;
    std::size_t lines;
  } cases[] = {{0, 1}, {1, 1}, {72, 1}, {73, 2}, {144, 2}, {145, 3}, {216, 3}, {302, 3}};
  // Lines break after 72 characters and stop after three, so 73 gives two lines and 302 gives
  // three with 216 characters shown. An empty message still yields one line, which keeps its row
  // on the ticket.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string message;
    for (std::size_t i = 0; i < c.length; ++i) message += static_cast<char>('a' + i % 26);
    auto lines = TicketMessageLines(message);
    ASSERT_EQ(lines.size(), c.lines);
    std::string joined;
    for (const auto& l : lines) {
      EXPECT_LE(l.size(), kTicketWidth);
      joined += l;
    }
    // Joining the pieces shows that nothing is lost, repeated or trimmed at the breaks.
    EXPECT_EQ(joined, message.substr(0, 216));
  }
}

TEST(TicketTextTest, HeaderLines) {
  alertcommon::TicketSettings settings;
  settings.header[0].Set(std::string(80, 'h'));  // the field keeps 72
  settings.header[2].Set("\tX");
  auto lines = TicketHeaderLines(settings, "Acme\x01", "");
  // Nine frame lines, company, location and three headers make 14, even with header[1] left unset,
  // so later rows do not move up.
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0], kStars);
  EXPECT_EQ(lines[4], kTitle);
  EXPECT_EQ(lines[4].size(), 73u);
  EXPECT_EQ(lines[9], "Company:Acme ");
  EXPECT_EQ(lines[10], "Location:");
  EXPECT_EQ(lines[11], std::string(72, 'h'));
  EXPECT_EQ(lines[12], "");
  EXPECT_EQ(lines[13], " X");
}

TEST_F(TicketTest, LongMessageWithoutAttachmentsOnASpoolQueue) {
  std::string message;
  for (int i = 0; i < 100; ++i) message += static_cast<char>('0' + i % 10);
  // The tab lies inside the first line and becomes one space, so the break still comes after 72
  // characters and leaves 28 for the second.
  message[5] = '\t';
  EXPECT_EQ(PrintTroubleTicket(context_, Queue(kLaser), settings_, message, 11), plat::kSuccess);
  EXPECT_EQ(Log(), "Sending Trouble Ticket to \\\\PRINTSRV\\LASER.\r\n"
                   "Trouble Ticket(s) sent successfully.\r\n");
  plat::NetCredentials credentials;
  EXPECT_FALSE(plat::FindNetConnection(kLaser, &credentials));  // disconnected again

  auto jobs = Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  auto pages = ReadJob(jobs[0]);
  ASSERT_EQ(pages.size(), 1u);
  ExpectTicketHead(pages[0], "", "");
  std::string shown = PrintableText(message);
  EXPECT_EQ(pages[0].Line(14), shown.substr(0, 72));
  EXPECT_EQ(pages[0].Line(15), shown.substr(72));
  // The map is ordered by row number, so its last key is the lowest printed row.
  EXPECT_EQ(pages[0].lines.rbegin()->first, 15);  // nothing follows

  // pdftotext -layout reads the same ticket in the same order.
  auto layout = plat::testing::PdfLayoutPages(jobs[0]);
  ASSERT_EQ(layout.size(), 1u);
  // rfind with position 0 matches at the start alone, which makes this a starts-with test.
  EXPECT_EQ(layout[0].rfind(kStars + "\n", 0), 0u);
  EXPECT_NE(layout[0].find("Company:\nLocation:\n"), std::string::npos) << layout[0];
  EXPECT_NE(layout[0].find(shown.substr(72)), std::string::npos);
}

TEST_F(TicketTest, CompanyAndLocationComeFromTheRegistry) {
  SetUserValue(alertcommon::kCompanyValue, "Tamberly Inc.");
  SetUserValue(alertcommon::kLocationValue, "Basement\tRack 4");
  ASSERT_EQ(PrintTroubleTicket(context_, Queue(kLaser), settings_, "short", 12), plat::kSuccess);
  auto pages = ReadJob(Jobs().at(0));
  // The tab in the location is replaced just as in the header lines and the message.
  ExpectTicketHead(pages.at(0), "Tamberly Inc.", "Basement Rack 4");
  EXPECT_EQ(pages[0].Line(14), "short");
}

TEST_F(TicketTest, AttachedFilesFollowWithHeadersAndPageNumbers) {
  Attach(21, "first.log", FortyLines());
  Attach(21, "second.txt", kSecondFile);
  ASSERT_EQ(PrintTroubleTicket(context_, Queue(kLaser), settings_, "Backup\tfailed", 21),
            plat::kSuccess);
  ExpectAttachmentPages(ReadJob(Jobs().at(0)), "Backup failed");
}

// A file that ends on the last line leaves its continuation page empty, and
// the next file still begins a page of its own.
TEST_F(TicketTest, FileEndingOnTheLastLineLeavesAnEmptyPage) {
  std::string exact;
  // 33 lines fill rows 18 to 50 exactly.
  for (int i = 1; i <= 33; ++i) exact += Numbered(i) + "\n";
  Attach(22, "exact.txt", exact);
  ASSERT_EQ(PrintTroubleTicket(context_, Queue(kLaser), settings_, "m", 22), plat::kSuccess);
  auto pages = ReadJob(Jobs().at(0));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].Line(50), Numbered(33));
  EXPECT_TRUE(pages[1].lines.empty());
}

TEST_F(TicketTest, UnreadableAttachmentIsSkipped) {
  Attach(23, "ok.txt", "only line\n");
  std::filesystem::create_directories(InHome("ev23/subdir"));  // cannot be read as a file
  ASSERT_EQ(PrintTroubleTicket(context_, Queue(kLaser), settings_, "m", 23), plat::kSuccess);
  auto pages = ReadJob(Jobs().at(0));
  // The page count is left open, because the directory may be listed before or after the file. The
  // file's header must stand on row 16 either way.
  ASSERT_GE(pages.size(), 1u);
  EXPECT_EQ(pages[0].Line(16), ">>>>>> Attached File (ok.txt)  <<<<<<<  Pg. 1");
  EXPECT_EQ(pages[0].Line(18), "only line");
}

TEST_F(TicketTest, RefusedConnectionPrintsNothing) {
  // The returned status is the number shown in the log's parentheses, 53 here.
  EXPECT_EQ(PrintTroubleTicket(context_, Queue("\\\\NOSUCH\\Q"), settings_, "m", 1),
            plat::kErrBadNetPath);
  EXPECT_EQ(Log(), "Sending Trouble Ticket to \\\\NOSUCH\\Q.\r\n"
                   "Failed to Connect to \\\\NOSUCH\\Q. (53)\r\n"
                   "Could not Print Trouble Ticket(s).\r\n");
  EXPECT_TRUE(Jobs().empty());
}

TEST_F(TicketTest, AQueueNameCannotForgeALogLine) {
  EXPECT_EQ(PrintTroubleTicket(context_, Queue("\\\\NOSUCH\\Q\r\nForged"), settings_, "m", 1),
            plat::kErrBadNetPath);
  // CR and LF are written out as the visible texts \x0D and \x0A, so one log entry stays on one
  // line whatever the queue name holds.
  EXPECT_EQ(Log(), "Sending Trouble Ticket to \\\\NOSUCH\\Q\\x0D\\x0AForged.\r\n"
                   "Failed to Connect to \\\\NOSUCH\\Q\\x0D\\x0AForged. (53)\r\n"
                   "Could not Print Trouble Ticket(s).\r\n");
}

TEST_F(TicketTest, RunPrintsOnEveryQueueOfTheConfiguration) {
  map_.SetQueue(kServer, "COPY", "");
  alertcommon::AppConfig config = testing::EnabledConfig(alertcommon::kSlotTicket);
  // The expected log relies on this order: LASER is printed first, then COPY.
  config.print_queues = {Queue(kLaser), Queue("\\\\PRINTSRV\\COPY")};
  config.settings.ticket = settings_;
  ASSERT_EQ(context_.config.SaveAppConfig("ALERT", config), plat::kSuccess);
  // BACKUP has no tickets of its own: the default configuration serves it.
  CTTixNotify(context_, testing::MakeRecord(5, kActionTroubleTicket, 2, "BACKUP", "via default"))
      .Run();
  EXPECT_EQ(Log(), "Sending Trouble Ticket to \\\\PRINTSRV\\LASER.\r\n"
                   "Trouble Ticket(s) sent successfully.\r\n"
                   "Sending Trouble Ticket to \\\\PRINTSRV\\COPY.\r\n"
                   "Trouble Ticket(s) sent successfully.\r\n");
  EXPECT_EQ(Jobs().size(), 1u);
  EXPECT_EQ(testing::IppPrinterPeer::ListJobs(root_.dir() + "/spool/PRINTSRV/COPY").size(), 1u);
  ExpectTicketHead(ReadJob(Jobs().at(0)).at(0), "", "");
}

TEST_F(TicketTest, TicketReachesARealIppPrinter) {
  testing::IppPrinterPeer printer;
  if (!printer.ready()) GTEST_SKIP() << "ippeveprinter is not available";
  map_.SetQueue(kServer, "IPP", printer.uri());
  Attach(31, "notes.txt", "first\nsecond\n");
  std::string message(100, 'x');
  ASSERT_EQ(PrintTroubleTicket(context_, Queue("\\\\PRINTSRV\\IPP"), settings_, message, 31),
            plat::kSuccess)
      << Log() << printer.log();
  auto jobs = printer.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u) << printer.log();
  auto pages = ReadJob(jobs[0]);
  ASSERT_EQ(pages.size(), 1u);
  ExpectTicketHead(pages[0], "", "");
  EXPECT_EQ(pages[0].Line(14), std::string(72, 'x'));
  EXPECT_EQ(pages[0].Line(15), std::string(28, 'x'));
  // 100 characters take two message rows, 14 and 15, so the file header moves from row 16 to row
  // 17, after the blank row.
  EXPECT_EQ(pages[0].Line(17), ">>>>>> Attached File (notes.txt)  <<<<<<<  Pg. 1");
  EXPECT_EQ(pages[0].Line(19), "first");
  EXPECT_EQ(pages[0].Line(20), "second");
  EXPECT_EQ(Log().find("s3cret-pw"), std::string::npos);
  EXPECT_EQ(printer.log().find("s3cret-pw"), std::string::npos);
}

// Paused and continued throughout, inside libcups' waits on the printer:
// the ticket is printed once.
TEST_F(TicketTest, PausedThroughoutTheTicketPrintsOnce) {
  testing::IppPrinterPeer printer;
  if (!printer.ready()) GTEST_SKIP() << "ippeveprinter is not available";
  map_.SetQueue(kServer, "IPP", printer.uri());
  Attach(32, "notes.txt", "first\nsecond\n");
  // Starts as a failure, so the check below cannot pass unless the call really returned success.
  plat::Status result = plat::kErrGenFailure;
  EXPECT_GT(testing::PauseThroughout([&] {
              result = PrintTroubleTicket(context_, Queue("\\\\PRINTSRV\\IPP"), settings_, "paused",
                                          32);
            }),
            0);
  EXPECT_EQ(result, plat::kSuccess) << Log() << printer.log();
  auto jobs = printer.WaitForJobs(1);
  // The first wait can end as soon as one job is there; the pause and the second look are what
  // would reveal a duplicate.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a second one would show now
  jobs = printer.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u) << printer.log();
  EXPECT_EQ(ReadJob(jobs[0])[0].Line(14), "paused");
}

TEST_F(TicketTest, QueueRefusingThePasswordPrintsNothing) {
  testing::IppPrinterPeer printer("vaultrix-test-no-such-service");
  if (!printer.ready()) GTEST_SKIP() << "ippeveprinter is not available";
  map_.SetQueue(kServer, "LOCKED", printer.uri());
  EXPECT_EQ(PrintTroubleTicket(context_, Queue("\\\\PRINTSRV\\LOCKED", "vaultrix-nobody"),
                               settings_, "m", 1),
            plat::kErrLogonFailure);
  // 1326 is the Windows code for a failed logon. The log names the connection, not the print, as
  // the step that failed.
  EXPECT_EQ(Log(), "Sending Trouble Ticket to \\\\PRINTSRV\\LOCKED.\r\n"
                   "Failed to Connect to \\\\PRINTSRV\\LOCKED. (1326)\r\n"
                   "Could not Print Trouble Ticket(s).\r\n");
  EXPECT_TRUE(printer.WaitForJobs(1, 300).empty());
  EXPECT_EQ(printer.log().find("s3cret-pw"), std::string::npos);
}

// A printer that takes no PDF answers the connection but refuses the job:
// that must not be logged as a ticket sent.
TEST_F(TicketTest, RefusedJobIsNotReportedAsSent) {
  testing::IppPrinterPeer printer("", "text/plain");
  if (!printer.ready()) GTEST_SKIP() << "ippeveprinter is not available";
  map_.SetQueue(kServer, "TEXT", printer.uri());
  plat::Status status = PrintTroubleTicket(context_, Queue("\\\\PRINTSRV\\TEXT"), settings_, "m", 1);
  EXPECT_NE(status, plat::kSuccess);
  EXPECT_EQ(Log(), "Sending Trouble Ticket to \\\\PRINTSRV\\TEXT.\r\n"
                   "Failed to Print to \\\\PRINTSRV\\TEXT. (" +
                       std::to_string(status) +
                       ")\r\n"
                       "Could not Print Trouble Ticket(s).\r\n");
  plat::NetCredentials credentials;
  // The connection was made before the job was refused, so it has to be removed on this failure
  // path too.
  EXPECT_FALSE(plat::FindNetConnection("\\\\PRINTSRV\\TEXT", &credentials));
}

// Two alerts through the real service, each printed on an IPP printer and
// on a spool directory: a long message alone, then a tab-holding message
// with two attached files.
TEST_F(TicketTest, ThroughTheAlertServiceToIppAndSpool) {
  if (!testing::AlertProcess::Built()) GTEST_SKIP() << "alert and vxalert are not built";
  testing::IppPrinterPeer printer;
  if (!printer.ready()) GTEST_SKIP() << "ippeveprinter is not available";
  map_.SetQueue(kServer, "IPP", printer.uri());
  alertcommon::AppConfig config = testing::EnabledConfig(alertcommon::kSlotTicket);
  config.print_queues = {Queue("\\\\PRINTSRV\\IPP"), Queue(kLaser)};
  config.settings.ticket = settings_;
  ASSERT_EQ(context_.config.SaveAppConfig("BACKUP", config), plat::kSuccess);
  // These files lie outside the alert's own directory and are handed to vxalert by path.
  std::string first = root_.Write("files/first.log", FortyLines());
  std::string second = root_.Write("files/second.txt", kSecondFile);
  std::string long_message;
  for (int i = 0; i < 100; ++i) long_message += static_cast<char>('a' + i % 26);

  testing::AlertProcess service(root_.dir(), 100);
  std::string out;
  ASSERT_EQ(service.Vxalert({"send", "--app", "BACKUP", "--methods", "ticket", "--message",
                             long_message},
                            &out),
            0)
      << out;
  // Waiting for the first ticket before sending the second fixes the job order used below. LASER
  // is the second queue, so its job appears after the IPP queue has had its turn.
  ASSERT_TRUE(testing::WaitUntil([&] { return Jobs().size() == 1; }, 10000)) << Log();
  ASSERT_EQ(service.Vxalert({"send", "--app", "BACKUP", "--methods", "ticket", "--message",
                             "Backup\tfailed", "--attach", first, "--attach", second},
                            &out),
            0)
      << out;
  ASSERT_TRUE(testing::WaitUntil([&] { return Jobs().size() == 2; }, 15000)) << Log();
  auto ipp_jobs = printer.WaitForJobs(2);
  ASSERT_EQ(ipp_jobs.size(), 2u) << printer.log() << Log();

  // The braced list copies both strings, so the path from Jobs() outlives the temporary vector it
  // came from.
  for (const std::string& job : {ipp_jobs[0], Jobs()[0]}) {
    SCOPED_TRACE(job);
    auto pages = ReadJob(job);
    ASSERT_EQ(pages.size(), 1u);
    ExpectTicketHead(pages[0], "", "");
    EXPECT_EQ(pages[0].Line(14), long_message.substr(0, 72));
    EXPECT_EQ(pages[0].Line(15), long_message.substr(72));
    EXPECT_EQ(pages[0].lines.rbegin()->first, 15);
  }
  for (const std::string& job : {ipp_jobs[1], Jobs()[1]}) {
    SCOPED_TRACE(job);
    ExpectAttachmentPages(ReadJob(job), "Backup failed");
  }
  const std::string sent = "Sending Trouble Ticket to \\\\PRINTSRV\\IPP.\r\n"
                           "Trouble Ticket(s) sent successfully.\r\n"
                           "Sending Trouble Ticket to \\\\PRINTSRV\\LASER.\r\n"
                           "Trouble Ticket(s) sent successfully.\r\n";
  // The whole log is compared, so an extra, missing or reordered line fails the test. It is polled
  // because the final line may come after the job has appeared in the spool.
  EXPECT_TRUE(testing::WaitUntil([&] { return Log() == sent + sent; }, 5000)) << Log();
  EXPECT_EQ(Log().find("s3cret-pw"), std::string::npos);
  EXPECT_EQ(service.Output().find("s3cret-pw"), std::string::npos);
}

}  // namespace
}  // namespace alert
