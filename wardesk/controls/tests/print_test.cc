/*
 * Prints lists and edit texts through the print buffers and reads the resulting PDFs back line by
 * line. The fixture maps a queue to a spool directory, so a finished job can be picked up there as
 * a file; other tests use a closed port or a local IPP printer instead. A test first arranges the
 * answer to the print dialog, then calls BeginJob(), which waits for that answer, and then prints.
 * Timers look at the cancel box while printing runs, because it is gone once the print call
 * returns.
 */
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>

#include "controls/col_list.h"
#include "controls/print_cancel_dialog.h"
#include "controls/print_dialog.h"
#include "controls/prnt_edit.h"
#include "controls/prnt_list.h"
#include "framework/win_app.h"
#include "plat/netmap.h"
#include "plat/test_root.h"
#include "print_peer.h"
#include "qt_test_env.h"
#include "widget_test.h"

namespace wardesk {
namespace {

using plat::testing::IppPrinterPeer;
using plat::testing::PdfGeometry;
using plat::testing::PdfPage;
using plat::testing::ReadPdf;

const plat::NetMachine kServer{std::string(plat::kDefaultProvider), "OFFICE", "PRINTSRV", ""};
const plat::NetMachine kOther{std::string(plat::kDefaultProvider), "OFFICE", "ANNEX", ""};

// The fake clock's moment, 1 January 2000 at midnight, in UTC.
constexpr const char* kPrintedAt = " 1/01/00  12:00:00 AM";
// Each tab follows a blank. With tab stops every 2 columns, "Date/Time " ends at column 10 and the
// tab moves on to 12, which leaves three blanks before the next name on the page.
constexpr const char* kEventHeading = "Date/Time \tDescription \tApplication";

class PrintTest : public testing::WidgetTest {
 protected:
  PrintTest() : map_(root_.platform().registry()) {
    // The printed time depends on the local zone, and tzset() makes the C library take up the new
    // value. Without it the expected title lines would hold only on machines that run in UTC.
    setenv("TZ", "UTC", 1);
    tzset();
    spool_ = root_.dir() + "/jobs";
    EXPECT_EQ(map_.SetQueue(kServer, "LASER", spool_), plat::kSuccess);
    form_.resize(300, 200);
    form_.show();
  }

  // Chooses `queue` in the print dialog and confirms, or cancels it.
  static void AnswerPrintDialog(const std::string& queue) {
    // The callback runs later, when the dialog is up, so it holds its own copy of the name. It has
    // to be arranged before BeginJob(), which does not return until the dialog is closed.
    wardesk_test::WhenModal([queue](QWidget* modal) {
      auto* dialog = qobject_cast<PrintDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      if (queue.empty()) {
        dialog->reject();
        return;
      }
      QListWidget* list = dialog->printer_list();
      auto found = list->findItems(QString::fromStdString(queue), Qt::MatchExactly);
      ASSERT_EQ(found.size(), 1);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                        list->visualItemRect(found.front()).center());
      QTest::mouseClick(dialog->ok_button(), Qt::LeftButton);
    });
  }

  std::vector<std::string> Jobs() const { return IppPrinterPeer::ListJobs(spool_); }

  // Turns the buffer's printer units into PDF points, 72 to the inch: a margin of kPrinterDpi
  // units moves the text by 72 points. With a wrong line height, ReadPdf() would sort the text
  // into the wrong line numbers.
  static std::vector<PdfPage> Pages(const std::string& pdf, const WPrntbuf& buffer) {
    PdfGeometry g;
    g.left_pt += buffer.left_margin() * 72.0 / plat::kPrinterDpi;
    g.line_pt = buffer.line_height() * 72.0 / plat::kPrinterDpi;
    return ReadPdf(pdf, g);
  }

  // An event list of `rows` rows "r001  desc  APP" and on.
  ColList& EventList(int rows) {
    list_ = new ColList;
    EXPECT_TRUE(list_->Create(3, WS_VISIBLE, QRect(0, 0, 280, 180), &form_, 101, 0x49F));
    for (int i = 1; i <= rows; ++i) {
      char text[64];
      // The fourth field must never reach the paper: the tests print with a field limit of 3. With
      // tab stops every 2 columns a row comes out as "r001  desc  APP".
      std::snprintf(text, sizeof text, "r%03d\tdesc\tAPP\tnot printed", i);
      list_->AddRow(text);
    }
    return *list_;
  }

  plat::TestRoot root_;
  // Has to stay below root_, since members are built in the order of declaration and the map is
  // built from root_'s registry.
  plat::NetworkMap map_;
  std::string spool_;
  QWidget form_;
  ColList* list_ = nullptr;
};

TEST_F(PrintTest, DialogOffersTheQueuesOfTheNetworkMap) {
  ASSERT_EQ(map_.SetQueue(kServer, "COLOR", "ipp://127.0.0.1:1/ipp/print"), plat::kSuccess);
  ASSERT_EQ(map_.SetQueue(kOther, "TICKETS", ""), plat::kSuccess);
  std::vector<std::string> queues = PrintDialog::NetworkQueues(root_.platform());
  // Sorted so that the test does not depend on the order in which the map lists its queues. ANNEX
  // then comes first, which is the dialog's choice when no name, or one not in the list, is given.
  std::sort(queues.begin(), queues.end());
  EXPECT_EQ(queues, (std::vector<std::string>{"\\\\ANNEX\\TICKETS", "\\\\PRINTSRV\\COLOR",
                                              "\\\\PRINTSRV\\LASER"}));
  PrintDialog dialog(queues, &form_);
  EXPECT_EQ(dialog.printer_list()->count(), 3);
  EXPECT_EQ(dialog.printer(), "\\\\ANNEX\\TICKETS");
  PrintDialog chosen(queues, &form_, "\\\\PRINTSRV\\LASER");
  EXPECT_EQ(chosen.printer(), "\\\\PRINTSRV\\LASER");
  PrintDialog gone(queues, &form_, "\\\\GONE\\Q");
  EXPECT_EQ(gone.printer(), "\\\\ANNEX\\TICKETS");
  PrintDialog none({}, &form_);
  EXPECT_FALSE(none.ok_button()->isEnabled());
  EXPECT_EQ(none.printer(), "");
}

TEST_F(PrintTest, PrintSetupChoiceIsOfferedFirst) {
  ASSERT_EQ(map_.SetQueue(kOther, "TICKETS", ""), plat::kSuccess);
  WPrntEdit buffer(root_.platform(), &form_);
  buffer.set_default_printer("\\\\PRINTSRV\\LASER");
  // Only OK is clicked and no row is chosen, so the result is what the dialog offered by itself.
  // The queue on ANNEX is there so that LASER is not the only possible answer.
  wardesk_test::WhenModal([](QWidget* modal) {
    QTest::mouseClick(qobject_cast<PrintDialog*>(modal)->ok_button(), Qt::LeftButton);
  });
  buffer.BeginJob("Activity Log");
  EXPECT_EQ(buffer.printer_name(), "\\\\PRINTSRV\\LASER");
}

TEST_F(PrintTest, CancellingThePrintDialogPrintsNothing) {
  WPrntEdit buffer(root_.platform(), &form_);
  QPlainTextEdit edit(QStringLiteral("one\ntwo"));
  bool box_shown = false;
  // Samples every millisecond whenever events are handled, so that a box that came up and went
  // again would still be noticed.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] { box_shown |= buffer.cancel_box() != nullptr; });
  watch.start(1);
  AnswerPrintDialog("");
  buffer.BeginJob("Activity Log");
  EXPECT_TRUE(buffer.stopped());
  buffer.PrintEditLines(&edit, "Activity Log", 2);
  Settle();
  EXPECT_FALSE(box_shown);
  EXPECT_TRUE(Jobs().empty());
}

TEST_F(PrintTest, ColumnListPagesRepeatTitleHeadingAndDashes) {
  ColList& list = EventList(130);
  WPrntList buffer(root_.platform(), &form_);
  std::string shown_printer;
  QTimer watch;
  // The name has to be copied while the box is up, since cancel_box() is null again after
  // printing.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (buffer.cancel_box() != nullptr) {
      shown_printer = buffer.cancel_box()->printer_name_label()->text().toStdString();
    }
  });
  watch.start(0);
  AnswerPrintDialog("\\\\PRINTSRV\\LASER");
  buffer.BeginJob("EVENT LOG RECORD");
  ASSERT_FALSE(buffer.stopped());
  EXPECT_EQ(buffer.printer_name(), "\\\\PRINTSRV\\LASER");
  buffer.PrintColList(&list, kEventHeading, "EVENT LOG RECORD", 2, 3);
  EXPECT_EQ(buffer.last_result(), plat::kSuccess);
  EXPECT_EQ(buffer.cancel_box(), nullptr);
  EXPECT_EQ(shown_printer, "\\\\PRINTSRV\\LASER");

  auto jobs = Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE(jobs[0].find("EVENT LOG RECORD"), std::string::npos);
  auto pages = Pages(jobs[0], buffer);
  int per_page = buffer.lines_per_page() - 3;
  ASSERT_GT(per_page, 10);
  // Rounds up: with 60 rows to a page, 130 rows need (130 + 59) / 60 = 3 pages. The check above
  // keeps the divisor well over zero.
  ASSERT_EQ(pages.size(), static_cast<std::size_t>((130 + per_page - 1) / per_page));
  int next = 1;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE(p);
    const PdfPage& page = pages[p];
    EXPECT_EQ(page.Line(0), "");
    EXPECT_EQ(page.Line(1), std::string("EVENT LOG RECORD") + std::string(10, ' ') + kPrintedAt);
    EXPECT_EQ(page.Line(2), "");
    EXPECT_EQ(page.Line(3), "Date/Time   Description   Application");
    EXPECT_EQ(page.Line(4), std::string(80, '-'));
    for (int k = 5; k < 5 + per_page && next <= 130; ++k, ++next) {
      char want[32];
      std::snprintf(want, sizeof want, "r%03d  desc  APP", next);
      ASSERT_EQ(page.Line(k), want) << "line " << k;
    }
    // Nothing below the last row of a page.
    int rows = std::min(per_page, 130 - static_cast<int>(p) * per_page);
    EXPECT_EQ(page.lines.rbegin()->first, 4 + rows);
  }
  // The loop above stops at the foot of each page or after row 130, so 131 proves that every row
  // was found, in order and without a gap.
  EXPECT_EQ(next, 131);
}

TEST_F(PrintTest, DashesAreAsLongAsTheHeadingButAtLeast80) {
  // The length is counted after tabs are expanded and fields cut. In the second case the tab moves
  // from column 79 to 80, but the trailing blank does not show in the line read back. In the last,
  // the fourth field is dropped and "A B C" still gets the minimum of 80 dashes.
  struct Case {
    std::string heading;
    std::string expanded;
    std::size_t dashes;
  } cases[] = {
      {std::string(20, 'H'), std::string(20, 'H'), 80},
      {std::string(79, 'H') + "\t", std::string(79, 'H'), 80},
      {std::string(90, 'H'), std::string(90, 'H'), 90},
      {"A\tB\tC\tnot shown", "A B C", 80},
  };
  ColList& list = EventList(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    // Clears out the job of the previous case, so that exactly one is found below.
    std::filesystem::remove_all(spool_);
    WPrntList buffer(root_.platform(), &form_);
    AnswerPrintDialog("\\\\PRINTSRV\\LASER");
    buffer.BeginJob("EVENT LOG RECORD");
    buffer.PrintColList(&list, c.heading, "EVENT LOG RECORD", 2, 3);
    auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    auto pages = Pages(jobs[0], buffer);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].Line(3), c.expanded);
    EXPECT_EQ(pages[0].Line(4), std::string(c.dashes, '-'));
    EXPECT_EQ(pages[0].Line(5), "r001  desc  APP");
  }
}

// The printer is chosen in both rounds, so it is the missing list or the empty one that keeps a
// job from being sent. The cancel box must not stay behind either.
TEST_F(PrintTest, NoListOrNoRowsPrintsNothing) {
  ColList& empty = EventList(0);
  const ColList* lists[] = {nullptr, &empty};
  for (const ColList* list : lists) {
    WPrntList buffer(root_.platform(), &form_);
    AnswerPrintDialog("\\\\PRINTSRV\\LASER");
    buffer.BeginJob("EVENT LOG RECORD");
    buffer.PrintColList(list, kEventHeading, "EVENT LOG RECORD", 2, 3);
    EXPECT_EQ(buffer.cancel_box(), nullptr);
  }
  EXPECT_TRUE(Jobs().empty());
}

TEST_F(PrintTest, EditLinesBreakPagesAndKeepEmptyLines) {
  WPrntEdit buffer(root_.platform(), &form_);
  AnswerPrintDialog("\\\\PRINTSRV\\LASER");
  buffer.BeginJob("Activity Log");
  ASSERT_FALSE(buffer.stopped());
  int per_page = buffer.lines_per_page() - 1;  // the title line counts
  // Line i holds "line i"; line 4 and the first line of page two are
  // empty; line 1 is very long.
  auto text_of = [](int i) {
    return QStringLiteral("line %1\tend").arg(i, 3, 10, QChar('0'));
  };
  QStringList lines;
  // Fills page one and puts 10 lines on page two.
  int total = per_page + 10;
  for (int i = 0; i < total; ++i) lines << text_of(i);
  lines[1] = QString(600, 'x');
  lines[4] = QString();
  // Falls on the first line of page two, where an empty line could easily be lost at the page
  // break.
  lines[per_page] = QString();
  QPlainTextEdit edit(lines.join('\n'));
  buffer.PrintEditLines(&edit, "Activity Log", 2);

  auto jobs = Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  auto pages = Pages(jobs[0], buffer);
  ASSERT_EQ(pages.size(), 2u);
  for (const PdfPage& page : pages) {
    EXPECT_EQ(page.Line(1), std::string("Activity Log") + std::string(10, ' ') + kPrintedAt);
    EXPECT_EQ(page.Line(2), "");
  }
  auto printed = [](int i) {
    return QStringLiteral("line %1  end").arg(i, 3, 10, QChar('0')).toStdString();
  };
  struct Line {
    int page, k;
    std::string text;
  } expected[] = {
      {0, 3, printed(0)},
      {0, 7, ""},
      {0, 8, printed(5)},
      {0, 2 + per_page, printed(per_page - 1)},
      {1, 3, ""},
      {1, 4, printed(per_page + 1)},
      {1, 2 + 10, printed(total - 1)},
  };
  for (const Line& l : expected) {
    EXPECT_EQ(pages[l.page].Line(l.k), l.text) << l.page << ":" << l.k;
  }
  EXPECT_EQ(pages[0].lines.rbegin()->first, 2 + per_page);
  EXPECT_EQ(pages[1].lines.rbegin()->first, 2 + 10);
  // The long line runs off the page; what shows is its start (the cut at
  // 511 characters is the expansion's).
  EXPECT_EQ(pages[0].Line(4).substr(0, 90), std::string(90, 'x'));
}

TEST_F(PrintTest, CancelStopsAfterTheCurrentLineAndSendsThePagesSoFar) {
  WPrntEdit buffer(root_.platform(), &form_);
  AnswerPrintDialog("\\\\PRINTSRV\\LASER");
  buffer.BeginJob("Activity Log");
  ASSERT_FALSE(buffer.stopped());
  int per_page = buffer.lines_per_page() - 1;
  // Forty pages leave plenty to print after the click, so an early stop can be told from a normal
  // end.
  const int total = per_page * 40;
  QStringList lines;
  for (int i = 0; i < total; ++i) lines << QStringLiteral("entry %1").arg(i, 5, 10, QChar('0'));
  QPlainTextEdit edit(lines.join('\n'));

  // Cancel once a few pages have gone by, as a user would, by clicking.
  int ticks = 0;
  bool clicked = false;
  QTimer clicker;
  QObject::connect(&clicker, &QTimer::timeout, [&] {
    PrintCancelDialog* box = buffer.cancel_box();
    // Ticks count only while the box is up, because the null test comes first. The box is fetched
    // anew each time, as it does not exist before and after printing.
    if (box == nullptr || clicked || ++ticks < 3 * per_page) return;
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), "Sending To Printer");
    QTest::mouseClick(box->cancel_button(), Qt::LeftButton);
    clicked = true;
  });
  clicker.start(0);
  buffer.PrintEditLines(&edit, "Activity Log", 2);
  ASSERT_TRUE(clicked);
  EXPECT_TRUE(buffer.stopped());
  EXPECT_EQ(buffer.cancel_box(), nullptr);

  auto jobs = Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  auto pages = Pages(jobs[0], buffer);
  ASSERT_GE(pages.size(), 3u);
  ASSERT_LT(pages.size(), 40u);
  // Every line up to the cancelled one, in order, and nothing after it.
  int next = 0;
  for (const PdfPage& page : pages) {
    for (const auto& [k, text] : page.lines) {
      // Skips the title lines. The entries carry running numbers, so a lost, repeated or swapped
      // line fails the comparison.
      if (k <= 2) continue;
      ASSERT_EQ(text, QStringLiteral("entry %1").arg(next, 5, 10, QChar('0')).toStdString());
      ++next;
    }
  }
  EXPECT_GT(next, 2 * per_page);
  EXPECT_LT(next, total);
}

TEST_F(PrintTest, FailedDeliveryIsReportedWithTheProgramTitle) {
  // Nothing listens at this address, so the job is made up as usual and fails only on delivery.
  plat::testing::ClosedPort gone;
  ASSERT_EQ(map_.SetQueue(kServer, "GONE", gone.uri()), plat::kSuccess);
  // Message boxes take their caption from the program.
  fw::WinApp program(root_.platform());
  program.resources().AddString(fw::WinApp::kTitleString, "WARDESK Windows Application");
  WPrntList buffer(root_.platform(), &form_);
  AnswerPrintDialog("\\\\PRINTSRV\\GONE");
  buffer.BeginJob("EVENT LOG RECORD");
  std::string caption, text;
  // Arranged after BeginJob() has returned, so it meets the error box and not the print dialog. It
  // must close the box, as PrintColList() waits for that.
  wardesk_test::WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    caption = box->windowTitle().toStdString();
    text = box->text().toStdString();
    box->accept();
  });
  buffer.PrintColList(&EventList(3), kEventHeading, "EVENT LOG RECORD", 2, 3);
  EXPECT_EQ(buffer.last_result(), plat::kErrBadNetPath);
  EXPECT_EQ(caption, "WARDESK Windows Application");
  EXPECT_NE(text.find("\\\\PRINTSRV\\GONE"), std::string::npos);
}

TEST_F(PrintTest, TitleLineOnEveryPageOfARealIppPrinter) {
  IppPrinterPeer printer;
  if (!printer.ready()) GTEST_SKIP() << "ippeveprinter is not available";
  ASSERT_EQ(map_.SetQueue(kServer, "IPP", printer.uri()), plat::kSuccess);
  WPrntList buffer(root_.platform(), &form_);
  AnswerPrintDialog("\\\\PRINTSRV\\IPP");
  buffer.BeginJob("EVENT LOG RECORD");
  ASSERT_FALSE(buffer.stopped());
  int per_page = buffer.lines_per_page() - 3;
  ColList& list = EventList(per_page + 1);
  buffer.PrintColList(&list, kEventHeading, "EVENT LOG RECORD", 2, 3);
  ASSERT_EQ(buffer.last_result(), plat::kSuccess) << printer.log();
  // The printer is a program of its own and may store the job a little after the send has
  // succeeded.
  auto jobs = printer.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u) << printer.log();
  auto pages = Pages(jobs[0], buffer);
  ASSERT_EQ(pages.size(), 2u);
  for (const PdfPage& page : pages) {
    EXPECT_EQ(page.Line(1), std::string("EVENT LOG RECORD") + std::string(10, ' ') + kPrintedAt);
    EXPECT_EQ(page.Line(4), std::string(80, '-'));
  }
  char last[32];
  std::snprintf(last, sizeof last, "r%03d  desc  APP", per_page + 1);
  EXPECT_EQ(pages[1].Line(5), last);
}

}  // namespace
}  // namespace wardesk
