/*
 * Follows a printer device context from queue lookup to finished job: which targets a mapped queue
 * may have, which order of calls is accepted, what the text metrics promise and what the PDF
 * contains. Each test stores its queue in a network map on the test platform's registry and
 * creates the context from the same platform, so the two meet only through that registry. Text
 * drawn in device units is read back from the PDF by line and column, with a line height computed
 * from the context's own metrics. Jobs go to a spool directory, to a port where nobody answers, or
 * to a real IPP printer where one is available.
 */
#include "plat/printer.h"

#include <gtest/gtest.h>

#include "plat/netconn.h"
#include "plat/netmap.h"
#include "plat/test_root.h"
#include "print_peer.h"

namespace plat {
namespace {

using testing::IppPrinterPeer;
using testing::PdfGeometry;
using testing::ReadPdf;

// The third field is the machine name the UNC paths below use; the lookup ignores its case.
const NetMachine kServer{std::string(kDefaultProvider), "OFFICE", "PRINTSRV", "127.0.0.1"};

class PrinterTest : public ::testing::Test {
 protected:
  PrinterTest() : map_(root_.platform().registry()) {}

  // ASSERT macros cannot be used in a function that returns a value, so a failed Create is only
  // recorded here and the pointer may come back null. Callers check it with ASSERT_TRUE before
  // they use it.
  std::unique_ptr<PrinterDC> MakeDC(const std::string& queue) {
    std::unique_ptr<PrinterDC> dc;
    EXPECT_EQ(PrinterDC::Create(root_.platform(), "WINSPOOL", queue, &dc), kSuccess);
    return dc;
  }

  // The line height the trouble ticket uses, in points.
  static double LinePoints(const PrinterDC& dc) {
    // A device unit is 1/kPrinterDpi inch and a point 1/72 inch: a text height of 42 units at 300
    // dpi gives (42 + 5) * 72 / 300 = 11.28 points. The 5 must match the spacing used for drawing,
    // or Line(n) looks at the wrong height.
    TextExtent m;
    dc.GetTextExtentPoint("M", &m);
    return (m.cy + 5) * 72.0 / kPrinterDpi;
  }

  // Must stay before map_: members are built in this order, and the map's constructor takes the
  // registry from root_.
  TestRoot root_;
  NetworkMap map_;
};

TEST_F(PrinterTest, CreateResolvesTheQueueThroughTheNetworkMap) {
  // With an empty target the queue gets a default directory, spool/<machine>/<queue> below the
  // root, as the first table row expects.
  ASSERT_EQ(map_.SetQueue(kServer, "LASER", ""), kSuccess);
  ASSERT_EQ(map_.SetQueue(kServer, "COLOR", "ipp://127.0.0.1:631/printers/color"), kSuccess);
  ASSERT_EQ(map_.SetQueue(kServer, "FILES", root_.dir() + "/out"), kSuccess);
  // Neither a URI nor an absolute path: the queue is in the map, yet Create must refuse it like an
  // unknown one.
  ASSERT_EQ(map_.SetQueue(kServer, "ODD", "relative/dir"), kSuccess);

  struct Case {
    const char* driver;
    const char* device;
    Status status;
    PrintTarget::Kind kind;
    std::string location;
  } cases[] = {
      {"WINSPOOL", "\\\\PRINTSRV\\LASER", kSuccess, PrintTarget::Kind::kSpoolDirectory,
       root_.dir() + "/spool/PRINTSRV/LASER"},
      {"winspool", "\\\\printsrv\\color", kSuccess, PrintTarget::Kind::kIpp,
       "ipp://127.0.0.1:631/printers/color"},
      {"WINSPOOL", "\\\\PRINTSRV\\FILES", kSuccess, PrintTarget::Kind::kSpoolDirectory,
       root_.dir() + "/out"},
      {"WINSPOOL", "\\\\PRINTSRV\\ODD", kErrInvalidPrinterName, {}, ""},
      {"WINSPOOL", "\\\\PRINTSRV\\NONE", kErrInvalidPrinterName, {}, ""},
      {"WINSPOOL", "\\\\OTHER\\LASER", kErrInvalidPrinterName, {}, ""},
      {"WINSPOOL", "LASER", kErrInvalidPrinterName, {}, ""},
      {"DISPLAY", "\\\\PRINTSRV\\LASER", kErrInvalidParameter, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    std::unique_ptr<PrinterDC> dc;
    EXPECT_EQ(PrinterDC::Create(root_.platform(), c.driver, c.device, &dc), c.status);
    // A refused queue has no context to look at, so the kind and location of those rows are not
    // read.
    if (c.status != kSuccess) continue;
    ASSERT_TRUE(dc);
    EXPECT_EQ(dc->target().kind, c.kind);
    EXPECT_EQ(dc->target().location, c.location);
  }
}

// Takes one context from no document to an open document to an open page and tries, in each state,
// calls that belong to another. A refused call must leave the state alone, because the accepted
// calls after it build on that state.
TEST_F(PrinterTest, CallsOutOfOrderFail) {
  ASSERT_EQ(map_.SetQueue(kServer, "LASER", ""), kSuccess);
  auto dc = MakeDC("\\\\PRINTSRV\\LASER");
  ASSERT_TRUE(dc);
  EXPECT_EQ(dc->StartPage(), kErrInvalidParameter);
  EXPECT_EQ(dc->TextOut(0, 0, "x"), kErrInvalidParameter);
  EXPECT_EQ(dc->EndDoc(), kErrInvalidParameter);
  ASSERT_EQ(dc->StartDoc("doc"), kSuccess);
  EXPECT_EQ(dc->StartDoc("again"), kErrInvalidParameter);
  EXPECT_EQ(dc->EndPage(), kErrInvalidParameter);
  EXPECT_EQ(dc->TextOut(0, 0, "x"), kErrInvalidParameter);
  ASSERT_EQ(dc->StartPage(), kSuccess);
  EXPECT_EQ(dc->StartPage(), kErrInvalidParameter);
  EXPECT_EQ(dc->TextOut(0, 0, "x"), kSuccess);
  // Aborts with the page still open; not even a partial job may appear in the queue's directory.
  dc->AbortDoc();
  EXPECT_TRUE(IppPrinterPeer::ListJobs(dc->target().location).empty());
}

TEST_F(PrinterTest, FixedPitchMetricsAndDeviceCaps) {
  ASSERT_EQ(map_.SetQueue(kServer, "LASER", ""), kSuccess);
  auto dc = MakeDC("\\\\PRINTSRV\\LASER");
  ASSERT_TRUE(dc);
  TextExtent m, i, wide;
  dc->GetTextExtentPoint("M", &m);
  dc->GetTextExtentPoint("i", &i);
  dc->GetTextExtentPoint(std::string(73, '*'), &wide);
  EXPECT_EQ(m.cx, i.cx);
  EXPECT_GT(m.cy, 30);  // 10 point at 300 dpi
  EXPECT_LT(m.cy, 60);
  // 73 * 25.08 is 1830.84, so widths from 1829 to 1832 pass. The width of a character is not a
  // whole number of units: rounding it to 25 before multiplying would give 1825 and fail.
  EXPECT_NEAR(wide.cx, 73 * 25.08, 2);
  EXPECT_EQ(dc->GetDeviceCaps(LOGPIXELSX), 300);
  EXPECT_EQ(dc->GetDeviceCaps(LOGPIXELSY), 300);
  // The 73-column, 51-line ticket fits the printable area.
  EXPECT_GT(dc->GetDeviceCaps(HORZRES), wide.cx);
  EXPECT_GT(dc->GetDeviceCaps(VERTRES), 51 * (m.cy + 5));
  // An index the context does not know yields 0.
  EXPECT_EQ(dc->GetDeviceCaps(12345), 0);
  TextMetrics tm;
  ASSERT_EQ(dc->GetTextMetrics(&tm), kSuccess);
  EXPECT_EQ(tm.height, m.cy);
  EXPECT_EQ(tm.ascent + tm.descent, tm.height);
  EXPECT_GT(tm.ascent, tm.descent);
  EXPECT_EQ(tm.ave_char_width, m.cx);
  EXPECT_GE(tm.external_leading, 0);
  EXPECT_LT(tm.external_leading, tm.height);
}

TEST_F(PrinterTest, SpoolDirectoryReceivesOnePdfPerDocument) {
  ASSERT_EQ(map_.SetQueue(kServer, "LASER", ""), kSuccess);
  auto dc = MakeDC("\\\\PRINTSRV\\LASER");
  ASSERT_TRUE(dc);
  TextExtent m;
  dc->GetTextExtentPoint("M", &m);
  // The same sum as in LinePoints, but in device units, so text drawn at y = n * h is read back as
  // Line(n).
  int h = m.cy + 5;

  // The name becomes part of the job's file name, so its path step must not survive: the leading
  // dot and the slash each turn into an underscore, giving "_._print test".
  ASSERT_EQ(dc->StartDoc("../print test"), kSuccess);
  ASSERT_EQ(dc->StartPage(), kSuccess);
  dc->TextOut(0, 0, "first line");
  // Leading and doubled blanks must keep their columns; the tab comes back as a single blank.
  dc->TextOut(0, 3 * h, "  two  spaces\tand a tab");
  dc->TextOut(0, 50 * h, "last line");
  ASSERT_EQ(dc->EndPage(), kSuccess);
  ASSERT_EQ(dc->StartPage(), kSuccess);
  ASSERT_EQ(dc->EndPage(), kSuccess);  // an empty page is still a page
  ASSERT_EQ(dc->StartPage(), kSuccess);
  // Starting ten character widths in shows up as ten leading blanks. The byte E9 is an accented e
  // in the Windows code page; the text read back is UTF-8, where it is C3 A9.
  dc->TextOut(10 * m.cx, 2 * h, "caf\xe9");
  ASSERT_EQ(dc->EndDoc(), kSuccess);  // ends the open page itself
  EXPECT_EQ(dc->page_count(), 3);

  // A finished document leaves the context ready for another one, which gets the next job number.
  ASSERT_EQ(dc->StartDoc("second"), kSuccess);
  ASSERT_EQ(dc->StartPage(), kSuccess);
  dc->TextOut(0, 0, "again");
  ASSERT_EQ(dc->EndDoc(), kSuccess);

  auto jobs = IppPrinterPeer::ListJobs(dc->target().location);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(std::filesystem::path(jobs[0]).filename(), "000001-_._print test.pdf");
  EXPECT_EQ(std::filesystem::path(jobs[1]).filename(), "000002-second.pdf");

  PdfGeometry g;
  g.line_pt = LinePoints(*dc);
  auto pages = ReadPdf(jobs[0], g);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].Line(0), "first line");
  EXPECT_EQ(pages[0].Line(3), "  two  spaces and a tab");
  EXPECT_EQ(pages[0].Line(50), "last line");
  // Counts only lines that carry text: the three drawn at positions 0, 3 and 50.
  EXPECT_EQ(pages[0].lines.size(), 3u);
  EXPECT_TRUE(pages[1].lines.empty());
  EXPECT_EQ(pages[2].Line(2), std::string(10, ' ') + "caf\xc3\xa9");
  EXPECT_EQ(ReadPdf(jobs[1], g)[0].Line(0), "again");
}

TEST_F(PrinterTest, AbandonedDocumentSendsNothing) {
  ASSERT_EQ(map_.SetQueue(kServer, "LASER", ""), kSuccess);
  // Lives outside the block, since the context and its target are gone when the directory is
  // checked.
  std::string spool;
  {
    auto dc = MakeDC("\\\\PRINTSRV\\LASER");
    ASSERT_TRUE(dc);
    spool = dc->target().location;
    ASSERT_EQ(dc->StartDoc("never"), kSuccess);
    ASSERT_EQ(dc->StartPage(), kSuccess);
    // Leaving the block destroys the context with a document and a page open, which must discard
    // both.
    dc->TextOut(0, 0, "lost");
  }
  EXPECT_TRUE(IppPrinterPeer::ListJobs(spool).empty());
}

TEST_F(PrinterTest, IppServerThatDoesNotAnswerFailsTheJob) {
  testing::ClosedPort gone;
  ASSERT_EQ(map_.SetQueue(kServer, "GONE", gone.uri()), kSuccess);
  auto dc = MakeDC("\\\\PRINTSRV\\GONE");
  ASSERT_TRUE(dc);
  ASSERT_EQ(dc->StartDoc("doc"), kSuccess);
  ASSERT_EQ(dc->StartPage(), kSuccess);
  // Nothing before this needs the server, so an unreachable one shows only when EndDoc sends the
  // job.
  EXPECT_EQ(dc->EndDoc(), kErrBadNetPath);
}

TEST_F(PrinterTest, JobReachesARealIppPrinter) {
  IppPrinterPeer printer;
  if (!printer.ready()) GTEST_SKIP() << "ippeveprinter is not available";
  ASSERT_EQ(map_.SetQueue(kServer, "LASER", printer.uri()), kSuccess);
  NetResource resource{RESOURCETYPE_PRINT, "", "\\\\PRINTSRV\\LASER", ""};
  // The password given here is searched for in the delivered file at the end of the test.
  ASSERT_EQ(WNetAddConnection2A(root_.platform(), resource, "secret", "alice", 0), kSuccess);

  auto dc = MakeDC("\\\\PRINTSRV\\LASER");
  ASSERT_TRUE(dc);
  TextExtent m;
  dc->GetTextExtentPoint("M", &m);
  ASSERT_EQ(dc->StartDoc("print test"), kSuccess);
  ASSERT_EQ(dc->StartPage(), kSuccess);
  dc->TextOut(0, 0, "Hello over IPP");
  dc->TextOut(0, 7 * (m.cy + 5), "line seven");
  ASSERT_EQ(dc->EndDoc(), kSuccess) << printer.log();
  // The job was handed over in EndDoc, so dropping the connection now must not affect it.
  EXPECT_EQ(WNetCancelConnectionA("\\\\PRINTSRV\\LASER", true), kSuccess);

  auto jobs = printer.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u) << printer.log();
  EXPECT_NE(jobs[0].find("print_test"), std::string::npos) << jobs[0];
  PdfGeometry g;
  g.line_pt = LinePoints(*dc);
  auto pages = ReadPdf(jobs[0], g);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].Line(0), "Hello over IPP");
  EXPECT_EQ(pages[0].Line(7), "line seven");
  EXPECT_EQ(testing::ReadText(jobs[0]).find("secret"), std::string::npos);
}

}  // namespace
}  // namespace plat
