// The "Event Log" page on event tables laid out by the shared codec and on
// the one the real service records into.
#include <time.h>

#include <QAbstractScrollArea>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>

#include "activity_log.h"
#include "controls/print_dialog.h"

#include "logs_fixture.h"
#include "pages/logs_ids.h"
#include "pages/view_event_file_dialog.h"
#include "plat/netmap.h"
#include "print_peer.h"

namespace wardesk {
namespace {

using alertcommon::EventEntry;

constexpr std::int32_t k1998March1 = 888710400;  // 1998-03-01 00:00 UTC
constexpr std::int32_t k1997December5 = 881325000;  // 1997-12-05 12:30 UTC

// A test that needs entries writes the table before StartOnEvents(), so the first list is built
// from it. A later change to the file reaches the list through Tick(). Slots count from 1 in file
// order, while rows count from 0 in the page's own order, so the two must not be mixed. In bytes,
// slot n starts at n * 256, after the header block.
class EventDlgTest : public LogsTest {
 protected:
  EventDlgTest() {
    // The rows show times as local text, so the expected strings hold only in a fixed zone.
    // tzset() makes the C library take up the new TZ before the page formats anything.
    setenv("TZ", "UTC", 1);
    tzset();
  }

  // A row comes back as one string with its columns joined by tabs: time, message, application.
  static std::vector<std::string> Rows(CEventDlg& page) {
    std::vector<std::string> rows;
    for (int r = 0; r < page.list()->GetCount(); ++r) {
      std::string text;
      page.list()->GetRowText(r, &text);
      rows.push_back(text);
    }
    return rows;
  }
  static std::vector<int> Selected(CEventDlg& page) {
    // The count is held at 0 or more before the cast, since a negative one would turn into a huge
    // unsigned size.
    std::vector<int> rows(static_cast<std::size_t>(std::max(0, page.list()->GetSelCount())));
    page.list()->GetSelItems(static_cast<int>(rows.size()), rows.data());
    return rows;
  }
  // Goes through the page's own row-to-slot mapping, because the display order need not be the
  // slot order. Gives -1 when no row stands for the slot, so callers check before using it as an
  // index.
  static int RowOfSlot(CEventDlg& page, int slot) {
    for (int r = 0; r < page.list()->GetCount(); ++r) {
      if (page.RowSlot(r) == slot) return r;
    }
    return -1;
  }
  // Priority and action are fixed here and do not follow the table entry; only the message matters
  // to the callers. The terminator is added as a one-character string because appending the
  // literal "\0" would add nothing.
  void WriteText(int slot, const std::string& message) {
    root_.Write("drive_c/ALERT/" + alertcommon::EventFileName(slot),
                alertcommon::FormatEventText("BACKUP", 2, 0x01, message + std::string(1, '\0')));
  }
  // The colour at the middle left of a row's picture.
  static QColor PictureColour(CEventDlg& page, int row) {
    // Takes the pixel from a picture of the live list, so the list must be unscrolled and the row
    // in view. With a row height of 20, row 1 is sampled at x = 7, y = 20 + 10 + 2 = 32.
    const QImage image = page.list()->row_list()->grab().toImage();
    return image.pixelColor(2 + 5, row * page.list()->row_height() + page.list()->row_height() / 2 + 2);
  }
  // Shows the event list.
  CMainFrame& StartOnEvents() {
    CMainFrame& frame = Start();
    ClickTab(frame, 1);
    return frame;
  }
};

TEST_F(EventDlgTest, NoTableIsMadeWithAZeroHeader) {
  CMainFrame& frame = StartOnEvents();
  // Starting the page is enough to create the file: one 256-byte block, all counters 0 and no
  // slots after it.
  EXPECT_EQ(plat::TestRoot::Read(Table()), std::string(256, '\0'));
  EXPECT_EQ(EventPage(frame).list()->GetCount(), 0);
  // An empty list of texts means that no message box came up at all.
  EXPECT_EQ(Command(frame, ID_CLEAR_ALL), QStringList{}) << "no rows, no question";
}

// Each case rewrites the table, clears slot 3 through the menu command and compares the file byte
// for byte. Slot 2 is free and slot 1 stays in use, so damage to a neighbour would show.
TEST_F(EventDlgTest, ClearingARowFreesOnlyItsSlotAndLowersItsCounter) {
  struct Case {
    const char* name;
    unsigned priority;
    std::int32_t counters[3];
    std::int32_t after[3];
    int picture;  // 0 critical red, 1 warning yellow, 2 information blue, -1 none
  } cases[] = {
      {"priority 1 is critical", 1, {2, 0, 0}, {1, 0, 0}, 0},
      {"a counter at 0 stays 0", 1, {0, 4, 4}, {0, 4, 4}, 0},
      {"warning", 2, {0, 1, 0}, {0, 0, 0}, 1},
      {"information", 3, {0, 0, 12}, {0, 0, 11}, 2},
      {"no group", 9, {1, 1, 1}, {1, 1, 1}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Four blocks, 1024 bytes: the header, slot 1, the free slot 2 and slot 3. The free slot gives
    // no row, hence two rows below.
    WriteTable(c.counters[0], c.counters[1], c.counters[2],
               {Entry(1, 3, "first"), EventEntry(), Entry(3, c.priority, "third")});
    WriteText(1, "first");
    WriteText(3, "third");
    const std::string before = plat::TestRoot::Read(Table());
    CMainFrame& frame = StartOnEvents();
    CEventDlg& page = EventPage(frame);
    ASSERT_EQ(page.list()->GetCount(), 2);
    // Both entries carry the same default time, so the row of slot 3 is looked up instead of
    // assumed.
    const int row = RowOfSlot(page, 3);
    ASSERT_GE(row, 0);
    const QColor colour = PictureColour(page, row);
    const QColor expected[] = {QColor(200, 0, 0), QColor(240, 200, 0), QColor(0, 64, 192)};
    if (c.picture >= 0) {
      EXPECT_EQ(colour, expected[c.picture]);
    } else {
      // Without a picture the sampled spot shows the list's plain background.
      EXPECT_EQ(colour, page.list()->row_list()->palette().color(QPalette::Base));
    }
    page.list()->SetSel(row, true);
    EXPECT_EQ(Command(frame, ID_CLEAR_SELECTED, QMessageBox::Yes),
              QStringList{"WARDESK Windows Application: Are you sure to delete this event?"});
    EXPECT_EQ(Rows(page).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(Home() + "/00000003.REC"));
    EXPECT_TRUE(std::filesystem::exists(Home() + "/00000001.REC"));
    const std::string after = plat::TestRoot::Read(Table());
    // A cleared slot is zeroed in place; the file does not shrink and later slots would keep their
    // numbers.
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(3 * 256), std::string(256, '\0'));
    // The three 4-byte counters fill bytes 0 to 11, and slot 3 begins at byte 768. Everything from
    // 12 to 767 must therefore be as it was before the start.
    EXPECT_EQ(after.substr(12, 3 * 256 - 12), before.substr(12, 3 * 256 - 12)) << "only the counters and slot 3";
    const alertcommon::EventTableHeader h = Header();
    EXPECT_EQ((std::vector<std::int32_t>{h.critical, h.warning, h.information}),
              (std::vector<std::int32_t>{c.after[0], c.after[1], c.after[2]}));
    // The application is shut down within the loop so that the next case starts afresh on its own
    // table.
    app_->ExitInstance();
    app_.reset();
  }
}

// The month is padded with a blank, and a blank sorts before '1', so " 3/01/98" stands above
// "12/05/97". The slots are written the other way round, so plain slot order would fail.
TEST_F(EventDlgTest, RowsAreInTheTextOrderOfTheirDateMonthFirst) {
  WriteTable(0, 0, 2, {Entry(1, 3, "older", k1997December5), Entry(2, 3, "newer", k1998March1, "NET")});
  CMainFrame& frame = StartOnEvents();
  EXPECT_EQ(Rows(EventPage(frame)), (std::vector<std::string>{" 3/01/98 12:00:00 AM\tnewer\tNET",
                                                               "12/05/97 12:30:00 PM\tolder\tBACKUP"}));
}

TEST_F(EventDlgTest, GoToOpensTheUpperOfTheSelectedRows) {
  // One minute apart on the same day, the entries sort as slots 1, 2, 3 in rows 0, 1, 2.
  WriteTable(0, 0, 3,
             {Entry(1, 3, "a", k1998March1), Entry(2, 3, "b", k1998March1 + 60), Entry(3, 3, "c", k1998March1 + 120)});
  for (int slot : {1, 2, 3}) WriteText(slot, std::string("message of slot ") + char('0' + slot));
  CMainFrame& frame = StartOnEvents();
  CEventDlg& page = EventPage(frame);
  // The lower row is selected first, so taking the first one selected would open slot 3 instead of
  // slot 2.
  page.list()->SetSel(2, true);
  page.list()->SetSel(1, true);
  QString shown, caption;
  // Must be set up before the click below: the dialog is modal, and the click returns only once
  // the dialog has been closed from in here.
  wardesk_test::WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<ViewEventFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    caption = dialog->windowTitle();
    shown = dialog->text()->toPlainText();
    QTest::mouseClick(qobject_cast<QPushButton*>(dialog->DlgItem(1)), Qt::LeftButton);
  });
  QTest::mouseClick(page.Item<QPushButton>(ID_VIEW_RECORD), Qt::LeftButton);
  EXPECT_EQ(caption, "View Event File");
  EXPECT_TRUE(shown.endsWith("Message\t\t:message of slot 2")) << shown.toStdString();

  // The table lost the entry meanwhile.
  std::filesystem::resize_file(Table(), 256 + 100);
  // The file now ends 100 bytes into slot 1, so slot 2, at bytes 512 to 767, is gone. No Tick()
  // has passed, so the list still offers its row and the command has to cope with the failed read.
  EXPECT_EQ(Command(frame, ID_VIEW_RECORD),
            QStringList{"WARDESK Windows Application: There is no event file related to this record."});
}

TEST_F(EventDlgTest, ANewRecordingRebuildsTheListKeepingTheSelectedIndexes) {
  WriteTable(0, 0, 2, {Entry(1, 3, "a", k1998March1), Entry(2, 3, "b", k1998March1 + 60)});
  CMainFrame& frame = StartOnEvents();
  CEventDlg& page = EventPage(frame);
  page.list()->SetSel(1, true);
  // An entry without a change of the counters is not seen...
  WriteTable(0, 0, 2, {Entry(1, 3, "a", k1998March1), Entry(2, 3, "b", k1998March1 + 60), Entry(3, 3, "c")});
  // The counters are still 0, 0, 2, so the page takes the table as unchanged although slot 3 is
  // now filled.
  Tick();
  EXPECT_EQ(page.list()->GetCount(), 2);
  // ... a recording is.
  WriteTable(0, 0, 3, {Entry(1, 3, "a", k1998March1), Entry(2, 3, "b", k1998March1 + 60), Entry(3, 3, "c")});
  Tick();
  EXPECT_EQ(page.list()->GetCount(), 3);
  // The index is kept, not the entry. Slot 3 has the fixture's default time, 2000-01-01, which
  // sorts first as text, so row 1 now holds "a" where it held "b".
  EXPECT_EQ(Selected(page), std::vector<int>{1});
}

TEST_F(EventDlgTest, ADamagedTableShowsWhatCanBeRead) {
  WriteTable(0, 0, 0, {Entry(1, 2, "whole"), Entry(2, 2, "cut")});
  // Leaves the header and slot 1 whole and only 100 of the 256 bytes of slot 2, which must then
  // give no row.
  std::filesystem::resize_file(Table(), 2 * 256 + 100);
  CMainFrame& frame = StartOnEvents();
  CEventDlg& page = EventPage(frame);
  ASSERT_EQ(Rows(page).size(), 1u);
  EXPECT_EQ(RowField(Rows(page)[0], 1), "whole");
  page.list()->SetSel(0, true);
  Command(frame, ID_CLEAR_SELECTED, QMessageBox::Yes);
  EXPECT_EQ(Header().warning, 0) << "never below 0";
  // Clearing neither cuts off the partial block nor pads it to full size.
  EXPECT_EQ(std::filesystem::file_size(Table()), 2u * 256 + 100);
}

TEST_F(EventDlgTest, ASlotTheServiceOnlyClaimedLowersNoCounterWhenCleared) {
  // Only the mark is set, as in a slot taken but not yet filled in. That makes it count as in use
  // and gives it a row, though it has no file name or message.
  EventEntry claimed;
  claimed.mark.Set(alertcommon::kEntryMark);
  // The critical counter starts at 1 so that a wrong decrement would be visible; starting from 0
  // would hide it.
  WriteTable(1, 0, 0, {claimed});
  CMainFrame& frame = StartOnEvents();
  CEventDlg& page = EventPage(frame);
  ASSERT_EQ(page.list()->GetCount(), 1);
  page.list()->SetSel(0, true);
  Command(frame, ID_CLEAR_SELECTED, QMessageBox::Yes);
  EXPECT_EQ(Header().critical, 1);
  EXPECT_EQ(plat::TestRoot::Read(Table()).substr(256), std::string(256, '\0'));
}

TEST_F(EventDlgTest, ClearAllAnsweredNoChangesNothingAndYesClearsTheListedOnes) {
  WriteTable(1, 1, 0, {Entry(1, 1, "a"), Entry(2, 2, "b")});
  const std::string before = plat::TestRoot::Read(Table());
  CMainFrame& frame = StartOnEvents();
  CEventDlg& page = EventPage(frame);
  EXPECT_EQ(Command(frame, ID_CLEAR_ALL, QMessageBox::No),
            QStringList{"WARDESK Windows Application: Are you sure to delete all events?"});
  EXPECT_EQ(page.list()->GetCount(), 2);
  // Compared as a whole file, so even a rewritten counter would be noticed after the answer No.
  EXPECT_EQ(plat::TestRoot::Read(Table()), before);
  // Recorded after the list was built: stays.
  std::string later = before + std::string(256, '\0');
  // Slot 3 is encoded into the added block at byte 768. The counters stay as they were and no
  // Tick() follows, so the list still knows slots 1 and 2 only.
  Entry(3, 3, "later").Encode(reinterpret_cast<std::uint8_t*>(later.data() + 3 * 256));
  root_.Write("drive_c/ALERT/ALRECORD.TBL", later);
  Command(frame, ID_CLEAR_ALL, QMessageBox::Yes);
  EXPECT_EQ(page.list()->GetCount(), 0);
  const std::string after = plat::TestRoot::Read(Table());
  EXPECT_EQ(after.substr(256, 512), std::string(512, '\0'));
  // "All" means the rows on screen: an entry the user has not seen survives the command.
  EXPECT_EQ(after.substr(3 * 256), later.substr(3 * 256));
}

TEST_F(EventDlgTest, PrintsTheListAndAnEntrysText) {
  const std::string spool = AddSpoolQueue();
  WriteTable(0, 0, 1, {Entry(1, 3, "tape full", k1998March1)});
  WriteText(1, "tape full in drive 2");
  CMainFrame& frame = StartOnEvents();
  // Prepared before Ctrl+P, because the print dialog is modal and holds up the key click until it
  // is answered.
  ChooseFirstPrinterWhenAsked();
  QTest::keyClick(&frame, Qt::Key_P, Qt::ControlModifier);
  EventPage(frame).list()->SetSel(0, true);
  wardesk_test::WhenModal([](QWidget* modal) {
    auto* dialog = qobject_cast<ViewEventFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    // The text's Print button opens a second modal dialog on top of this one, so the printer
    // choice has to be prepared again here.
    ChooseFirstPrinterWhenAsked();
    QTest::mouseClick(qobject_cast<QPushButton*>(dialog->DlgItem(IDC_PRINT_TEXT)), Qt::LeftButton);
    // Closes the viewer; SendCommand() below does not return before that.
    dialog->accept();
  });
  frame.SendCommand(ID_VIEW_RECORD);
  std::vector<std::string> jobs = plat::testing::IppPrinterPeer::ListJobs(spool);
  ASSERT_EQ(jobs.size(), 2u);
  // Puts the jobs in a fixed order to match the cases: the list's print first, the entry's text
  // second.
  std::sort(jobs.begin(), jobs.end());
  struct Case {
    const char* title;
    std::vector<std::string> lines;
  } cases[] = {{"EVENT LOG RECORD", {"Date/Time", "3/01/98 12:00:00 AM tape full"}},
               {"Event Log", {"Application :BACKUP", "Message     :tape full in drive 2"}}};
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const std::vector<std::string> pages = plat::testing::PdfLayoutPages(jobs[i]);
    ASSERT_FALSE(pages.empty());
    EXPECT_NE(pages[0].find(cases[i].title), std::string::npos) << pages[0];
    for (const std::string& line : cases[i].lines) EXPECT_NE(pages[0].find(line), std::string::npos) << pages[0];
  }
}

// The real service records an alert `vxalert send` queued while the list is
// on screen: the row appears at the next tick, the summary counts it.
TEST_F(EventDlgTest, AnAlertTheRealServiceRecordsAppears) {
  RegisterService();
  ASSERT_EQ(plat::kSuccess, manager_.Start(kAlertServiceName, {}));
  CMainFrame& frame = StartOnEvents();
  CEventDlg& page = EventPage(frame);
  std::string out;
  ASSERT_EQ(0, Tool("vxalert", "send --app BACKUP --priority 1 --methods none --message 'tape drive offline'", &out))
      << out;
  // The service is a separate process, so this waits in real time. Both the text file and the
  // counter are awaited, since either one alone would not prove the recording complete.
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(Home() + "/00000001.REC") && Header().critical == 1; }));
  Tick();
  ASSERT_EQ(Rows(page).size(), 1u);
  EXPECT_EQ(RowField(Rows(page)[0], 1), "tape drive offline");
  EXPECT_EQ(RowField(Rows(page)[0], 2), "BACKUP");
  EXPECT_EQ(StatusPage(frame).counter_text(0), "1");
  // Saving a picture does not create missing folders, so the folder is made first.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(wardesk_test::ScreenshotDir())));
  EXPECT_TRUE(frame.grab().save(QString::fromStdString(wardesk_test::ScreenshotDir() + "/logs-event-log.png")));
  ClickTab(frame, 0);
  EXPECT_TRUE(frame.grab().save(QString::fromStdString(wardesk_test::ScreenshotDir() + "/logs-alert-summary.png")));
  alert::ActivityLog log(root_.platform(), "C:\\ALERT\\LOG\\ALERT.LOG");
  log.LogMessage("Sending Broadcast.\r\n");
  log.LogMessage("Sending SNMP/IP packet.\r\n");
  ClickTab(frame, 2);
  // The file's CR LF pairs appear as single line ends. An exact match also requires that the log
  // hold no other lines.
  EXPECT_EQ(LogPage(frame).edit()->toPlainText(), "Sending Broadcast.\nSending SNMP/IP packet.\n");
  EXPECT_TRUE(frame.grab().save(QString::fromStdString(wardesk_test::ScreenshotDir() + "/logs-activity-log.png")));
}

// Clearing while the real service records: every entry left in the table
// is whole (its mark, its own file name and its text file), every cleared
// one is gone with its text file, and a slot the service has only claimed
// lowers no counter.
TEST_F(EventDlgTest, ClearingWhileTheServiceRecordsTearsNoEntry) {
  RegisterService();
  ASSERT_EQ(plat::kSuccess, manager_.Start(kAlertServiceName, {}));
  CMainFrame& frame = StartOnEvents();
  CEventDlg& page = EventPage(frame);
  constexpr int kAlerts = 6;
  std::string out;
  for (int i = 0; i < kAlerts; ++i) {
    ASSERT_EQ(0, Tool("vxalert", "send --app BACKUP --priority 2 --methods none --message 'alert " +
                                     std::to_string(i) + "'", &out))
        << out;
  }
  // An .ACF file in the alert directory is an alert still waiting for the service; once none is
  // left, the recording is over.
  auto queued = [this] {
    for (auto& e : std::filesystem::directory_iterator(Home())) {
      if (e.path().extension() == ".ACF") return true;
    }
    return false;
  };
  // A real-time limit, as the service does not run on the test's clock. It keeps a stuck queue
  // from hanging the test; the ASSERT after the loop reports it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (queued() && std::chrono::steady_clock::now() < deadline) {
    Tick();
    // Selects whatever has arrived so far, so clears fall between and during the service's own
    // writes to the table.
    for (int r = 0; r < page.list()->GetCount(); ++r) page.list()->SetSel(r, true);
    if (page.list()->GetCount() > 0) Command(frame, ID_CLEAR_SELECTED, QMessageBox::Yes);
  }
  ASSERT_FALSE(queued());
  int in_use = 0;
  // Has no upper bound of its own: it ends at the first slot that cannot be read, past the end of
  // the table.
  for (int slot = 1;; ++slot) {
    EventEntry entry;
    if (!page.table().ReadEventEntry(slot, &entry)) break;
    const bool text = std::filesystem::exists(Home() + "/" + alertcommon::EventFileName(slot));
    if (!entry.in_use()) {
      // A free slot with a name left in it would be a half-cleared or half-written entry.
      EXPECT_EQ(entry.file_name.Get(), "") << slot;
      continue;
    }
    ++in_use;
    EXPECT_EQ(entry.file_name.Get(), alertcommon::EventFileName(slot)) << slot;
    // rfind() with position 0 tests for a prefix, as the number after "alert " depends on which
    // one landed in this slot.
    EXPECT_EQ(entry.message.Get().rfind("alert ", 0), 0u) << slot;
    EXPECT_TRUE(text) << slot;
  }
  EXPECT_GE(Header().warning, 0);
  // How many remain depends on how the recordings and clears interleave, so only the limits are
  // checked.
  EXPECT_LE(in_use, kAlerts);
}

// At the window's default size the whole time with its AM or PM and the
// Application column are on screen, in whatever font the system gives.
TEST_F(EventDlgTest, TheDefaultSizeShowsTheWholeTimeAndTheApplication) {
  WriteTable(2, 0, 0,
             {Entry(1, 0, "tape drive offline", k1998March1, "BACKUP"),
              Entry(2, 0, "job finished with errors", k1998March1 + 12 * 3600 + 48 * 60 + 58, "DATABASE")});
  CMainFrame& frame = StartOnEvents();
  // Makes sure the widths below are measured at the default size and not at one left by something
  // else.
  ASSERT_EQ(frame.size(), QSize(CMainFrame::kWidth, CMainFrame::kHeight));
  CEventDlg& page = EventPage(frame);
  ColList* list = page.list();
  ASSERT_EQ(list->GetCount(), 2);
  const QFontMetrics rows(list->row_list()->font());
  // Pixels a cell needs besides its text: 22 for the picture and 9 for the spacing. A time column
  // 140 wide thus leaves 109 for the time, and an application column 80 wide leaves 71.
  const int picture = 2 + 16 + 4, text = 1 + 3 + 4 + 1;
  for (int r = 0; r < 2; ++r) {
    const std::string row = Rows(page)[static_cast<std::size_t>(r)];
    // Cut at the first and the last tab, so the message between them does not matter.
    const QString time = QString::fromStdString(row.substr(0, row.find('\t')));
    const QString application = QString::fromStdString(row.substr(row.rfind('\t') + 1));
    SCOPED_TRACE(time.toStdString());
    EXPECT_TRUE(time.endsWith(" AM") || time.endsWith(" PM"));
    EXPECT_LE(rows.horizontalAdvance(time) + picture + text, list->column(0).width);
    EXPECT_LE(rows.horizontalAdvance(application) + text, list->column(2).width);
  }
  EXPECT_GE(list->column(0).width, 140);
  EXPECT_GE(list->column(1).width, 200);
  EXPECT_GE(list->column(2).width, 80);
  // Every column in view: the rows do not scroll sideways.
  auto* area = qobject_cast<QAbstractScrollArea*>(list->row_list());
  ASSERT_NE(area, nullptr);
  EXPECT_LE(list->column(2).right_edge, area->viewport()->width());
  // A scroll range of 0 means there is nothing to scroll to sideways.
  EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(wardesk_test::ScreenshotDir())));
  EXPECT_TRUE(frame.grab().save(QString::fromStdString(wardesk_test::ScreenshotDir() + "/event-list-default-size.png")));
}

// The text file's fields line up on screen: every colon of the head lines
// at one place, whatever the font makes of the names before them.
TEST_F(EventDlgTest, TheEventFileShowsItsFieldsLinedUp) {
  WriteTable(0, 0, 1, {Entry(1, 3, "a", k1998March1)});
  WriteText(1, "tape drive offline");
  CMainFrame& frame = StartOnEvents();
  CEventDlg& page = EventPage(frame);
  page.list()->SetSel(0, true);
  std::vector<int> colons;
  wardesk_test::WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<ViewEventFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    QPlainTextEdit* edit = dialog->text();
    const QStringList lines = edit->toPlainText().split('\n');
    // Document position where the current line starts. A line end counts as one position, so a
    // first line of 5 characters puts the next one at 6.
    int at = 0;
    for (const QString& line : lines) {
      // Only the head lines contain a tab; the other lines have no field to line up.
      if (line.contains('\t')) {
        QTextCursor cursor(edit->document());
        cursor.setPosition(at + static_cast<int>(line.indexOf(':')));
        // The x of the text cursor placed just before the colon, which is where the font and tab
        // stops really put it.
        colons.push_back(edit->cursorRect(cursor).left());
      }
      at += static_cast<int>(line.size()) + 1;
    }
    EXPECT_TRUE(dialog->grab().save(QString::fromStdString(wardesk_test::ScreenshotDir() + "/view-event-file.png")));
    QTest::mouseClick(qobject_cast<QPushButton*>(dialog->DlgItem(1)), Qt::LeftButton);
  });
  QTest::mouseClick(page.Item<QPushButton>(ID_VIEW_RECORD), Qt::LeftButton);
  // Also keeps the comparison below from passing on an empty list, had the dialog never been
  // examined.
  ASSERT_EQ(colons.size(), 4u) << "Application, Priority, Action, Message";
  for (int x : colons) EXPECT_EQ(x, colons[0]);
}

}  // namespace
}  // namespace wardesk
