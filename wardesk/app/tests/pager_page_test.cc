/*
 * Drives the pager tab and its dialog through real widgets, then compares three views of the
 * result: the list on the page, the stored configuration and the port in the modem setup. A test
 * starts the page with StartOn, arms a handler for the next modal window, and only then sends the
 * page a command. The handler fills in and ends the dialog while that command is still running, so
 * the checks after the command see the finished result. Handlers leave what they saw in locals of
 * the test, which are compared once the dialog is gone.
 */
#include <QLabel>
#include <QListView>

#include "pager.h"
#include "pager_dialog.h"
#include "recipient_fixture.h"
#include "recipient_ids.h"
#include "record_list_page.h"

namespace wardesk {
namespace {

class PagerPageTest : public RecipientPageTest {
 protected:
  // The tests fill this by position, so the order of the fields matters. The defaults describe a
  // numeric pager without delay. An empty port means that the dialog's own choice is left alone.
  struct Entry {
    QString owner, number, id;
    QString type = "Numeric";
    int connect_delay = 0;
    QString port = "";
  };

  // Runs the dialog that `command` opens, fills it with `entry` and ends
  // it with OK; `check` looks at the dialog first.
  void RunDialog(CPager& page, int command, const Entry& entry,
                 std::function<void(fw::Dialog*)> check = nullptr) {
    // Armed before the command is sent, since the dialog appears while OnCmdMsg runs. Entry and
    // check are captured by value, so the handler holds its own copies.
    wardesk_test::WhenModal([=](QWidget* modal) {
      auto* dialog = qobject_cast<fw::Dialog*>(modal);
      // A fatal assertion here leaves only the lambda, not the test that called RunDialog.
      ASSERT_NE(dialog, nullptr);
      if (check) check(dialog);
      Type(dialog->DlgItem(IDC_PG_OWNER), entry.owner);
      Type(dialog->DlgItem(IDC_PG_NUMBER), entry.number);
      Type(dialog->DlgItem(IDC_PG_ID), entry.id);
      Choose(dialog->DlgItem(IDC_PG_TYPE), entry.type);
      SetSpin(dialog->DlgItem(IDC_PG_CONNECT_DELAY), entry.connect_delay);
      // Skipping an empty port lets a test see which port the dialog offers and keeps by itself.
      if (!entry.port.isEmpty()) Choose(dialog->DlgItem(IDC_PG_PORT), entry.port);
      QTest::mouseClick(qobject_cast<QPushButton*>(dialog->DlgItem(1)), Qt::LeftButton);
    });
    page.OnCmdMsg(command);
  }
  void SelectRow(CPager& page, int row) { page.list()->SetCurSel(row); }
  std::string RowText(CPager& page, int row) {
    std::string text;
    page.list()->GetRowText(row, &text);
    return text;
  }
  // Whether the first cell of `row` shows a pixel of `colour` (the pager
  // pictures' bodies differ in colour).
  bool CellShows(CPager& page, int row, QColor colour) {
    const QImage shot = static_cast<QListView*>(page.list()->row_list())->viewport()->grab().toImage();
    const int h = page.list()->row_height();
    for (int y = row * h; y < (row + 1) * h && y < shot.height(); ++y) {
      for (int x = 0; x < 24; ++x) {
        if (shot.pixelColor(x, y) == colour) return true;
      }
    }
    return false;
  }
  // Reads the stored setup rather than a widget, so it shows what was really saved.
  std::string Port() { return store_.ReadModemSetup().port.Get(); }
};

TEST_F(PagerPageTest, NewPagerShowsItsRowAndKeepsItsDelayAsCommas) {
  CPager& page = StartOn<CPager>(2);
  EXPECT_EQ(page.list()->GetCount(), 0);
  std::map<int, QString> defaults;
  // The check runs before any field is filled, so it collects the dialog's defaults: the type is
  // still Alphanumeric there, although the entry then chooses Numeric.
  RunDialog(page, ID_PAGER_NEW, {"Ann", "555", "77", "Numeric", 3}, [&](fw::Dialog* d) {
    EXPECT_EQ(d->windowTitle(), "Pager Configuration");
    for (int id : {IDC_PG_TYPE, IDC_PG_BAUD, IDC_PG_PARITY, IDC_PG_DATA_BITS, IDC_PG_STOP_BITS, IDC_PG_PORT}) {
      defaults[id] = Selected(d->DlgItem(id));
    }
    defaults[IDC_PG_CONNECT_DELAY] = QString::number(qobject_cast<QSpinBox*>(d->DlgItem(IDC_PG_CONNECT_DELAY))->value());
    defaults[IDC_PG_MESSAGE_DELAY] = QString::number(qobject_cast<QSpinBox*>(d->DlgItem(IDC_PG_MESSAGE_DELAY))->value());
  });
  EXPECT_EQ(defaults, (std::map<int, QString>{{IDC_PG_TYPE, "Alphanumeric"}, {IDC_PG_BAUD, "300"},
                                              {IDC_PG_PARITY, "NONE"}, {IDC_PG_DATA_BITS, "7"},
                                              {IDC_PG_STOP_BITS, "1"}, {IDC_PG_PORT, "COM1"},
                                              {IDC_PG_CONNECT_DELAY, "0"}, {IDC_PG_MESSAGE_DELAY, "0"}}))
      << "a new record, and COM1 without TMBYALRT.CFG";
  ASSERT_EQ(page.list()->GetCount(), 1);
  EXPECT_EQ(RowText(page, 0), "Numeric\tAnn\t555/77");
  EXPECT_TRUE(CellShows(page, 0, QColor(64, 64, 192))) << "the numeric picture";
  EXPECT_FALSE(CellShows(page, 0, QColor(192, 96, 0))) << "not the alphanumeric one";
  alertcommon::AppConfig stored = LoadConfig();
  ASSERT_EQ(stored.pagers.size(), 1u);
  // The delay is stored as one comma for each unit, so 3 becomes three commas.
  EXPECT_EQ(stored.pagers[0].connect_delay.Get(), ",,,");
  EXPECT_EQ(stored.pagers[0].type, alertcommon::kPagerNumeric);
  EXPECT_EQ(stored.flags.bytes[alertcommon::kSlotPager], 1);

  // Starts at a value other than the expected 3, so a dialog that never opened fails the test.
  int shown = -1;
  SelectRow(page, 0);
  // The spin box is read before RunDialog types 3 into it again, so the value shown must come from
  // the stored commas.
  RunDialog(page, ID_PAGER_MODIFY, {"Ann", "555", "77", "Numeric", 3}, [&](fw::Dialog* d) {
    shown = qobject_cast<QSpinBox*>(d->DlgItem(IDC_PG_CONNECT_DELAY))->value();
  });
  EXPECT_EQ(shown, 3);
}

TEST_F(PagerPageTest, ThePortIsOneForAllPagers) {
  CPager& page = StartOn<CPager>(2);
  RunDialog(page, ID_PAGER_NEW, {"Ann", "555", "77", "Numeric", 0, "COM2"});
  // Bob's entry names no port. The COM2 seen here was chosen for Ann, and it must survive Bob's OK
  // as well.
  RunDialog(page, ID_PAGER_NEW, {"Bob", "666", "88", "Alphanumeric"}, [](fw::Dialog* d) {
    EXPECT_EQ(Selected(d->DlgItem(IDC_PG_PORT)), "COM2");
  });
  EXPECT_EQ(Port(), "COM2");
  EXPECT_EQ(FileBytes("TMBYALRT.CFG").size(), 512u);
  // Cancel changes neither the pager nor the port.
  wardesk_test::WhenModal([](QWidget* modal) {
    auto* d = qobject_cast<fw::Dialog*>(modal);
    Choose(d->DlgItem(IDC_PG_PORT), "COM4");
    // Item 2 is Cancel, as item 1 is OK. COM4 has been chosen by now, so a port written on
    // selection instead of on OK would show up below.
    QTest::mouseClick(qobject_cast<QPushButton*>(d->DlgItem(2)), Qt::LeftButton);
  });
  SelectRow(page, 0);
  page.OnCmdMsg(ID_PAGER_MODIFY);
  EXPECT_EQ(Port(), "COM2");
}

TEST_F(PagerPageTest, DeleteAsksAndAnEmptyNumberRemovesThePager) {
  CPager& page = StartOn<CPager>(2);
  RunDialog(page, ID_PAGER_NEW, {"Ann", "555", "77"});
  RunDialog(page, ID_PAGER_NEW, {"Bob", "666", "88", "Alphanumeric"});
  ASSERT_EQ(page.list()->GetCount(), 2);
  struct Case {
    QMessageBox::StandardButton answer;
    std::size_t left;
  };
  // The order counts, because both cases work on the same two pagers: No leaves 2, then Yes leaves
  // 1.
  for (const Case& c : {Case{QMessageBox::No, 2}, Case{QMessageBox::Yes, 1}}) {
    QString seen;
    AnswerMessage(&seen, c.answer);
    SelectRow(page, 0);
    page.OnCmdMsg(ID_PAGER_DELETE);
    EXPECT_EQ(seen, kMsgDeleteItem);
    EXPECT_EQ(LoadConfig().pagers.size(), c.left);
  }
  SelectRow(page, 0);
  // Only the number is emptied; the owner stays filled, since an empty owner would be refused with
  // a message.
  RunDialog(page, ID_PAGER_MODIFY, {"Bob", "", "88", "Alphanumeric"});
  EXPECT_EQ(page.list()->GetCount(), 0);
  EXPECT_EQ(LoadConfig().counts.count[alertcommon::kSlotPager], 0);
  // A new pager without a number is not added at all.
  RunDialog(page, ID_PAGER_NEW, {"Cy", "", ""});
  EXPECT_EQ(page.list()->GetCount(), 0);
}

TEST_F(PagerPageTest, AnEmptyOwnerKeepsTheDialogOpen) {
  CPager& page = StartOn<CPager>(2);
  QString seen;
  bool still_open = false;
  wardesk_test::WhenModal([&](QWidget* modal) {
    auto* d = qobject_cast<fw::Dialog*>(modal);
    Type(d->DlgItem(IDC_PG_NUMBER), "555");
    // Armed inside the dialog's handler, just before the click that raises the message. The click
    // returns once the box is answered, so the visibility read next tells whether the dialog
    // survived.
    AnswerMessage(&seen);
    QTest::mouseClick(qobject_cast<QPushButton*>(d->DlgItem(1)), Qt::LeftButton);
    still_open = d->isVisible();
    // Over-long texts are cut to their fields.
    Type(d->DlgItem(IDC_PG_OWNER), QString(60, 'o'));
    Type(d->DlgItem(IDC_PG_ID), "123456789");
    QTest::mouseClick(qobject_cast<QPushButton*>(d->DlgItem(1)), Qt::LeftButton);
  });
  page.OnCmdMsg(ID_PAGER_NEW);
  EXPECT_EQ(seen, kMsgTypeManagerName);
  EXPECT_TRUE(still_open);
  ASSERT_EQ(LoadConfig().pagers.size(), 1u);
  // Of 60 letters 47 are kept, and of the nine digits of the id the first eight.
  EXPECT_EQ(LoadConfig().pagers[0].owner.Get(), std::string(47, 'o'));
  EXPECT_EQ(LoadConfig().pagers[0].pager_id.Get(), "12345678");
}

// The record holds single-byte (Latin-1) text: an owner it can hold is
// stored byte for byte and shown again; one with other characters is
// refused with a message naming the field, and nothing is stored.
TEST_F(PagerPageTest, AnOwnerTheRecordCannotHoldIsRefused) {
  // The refused owner comes first, while the list is still empty, so the stored one is the only
  // pager afterwards. The expected message lists just the characters that do not fit and leaves
  // out the rest of the name. In the second case ü is U+00FC, which is the single byte FC in
  // Latin-1.
  struct Case {
    QString owner;
    QString message;  // empty: stored
    std::string stored;
  } cases[] = {
      {QString::fromUtf8("\u0141ukasz \u6771\u4eac"),
       QString::fromUtf8("\"Owner Name\" holds characters that cannot be stored: \"\u0141\u6771\u4eac\". "
                         "Only Latin-1 (ISO 8859-1) characters are kept."),
       ""},
      {QString::fromUtf8("M\u00fcller"), "", "M\xfcller"},
  };
  CPager& page = StartOn<CPager>(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner.toStdString());
    const std::string before = FileBytes();
    QString seen;
    bool stayed_open = false;
    wardesk_test::WhenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<fw::Dialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      Type(dialog->DlgItem(IDC_PG_OWNER), c.owner);
      // The edit field itself takes any of these characters; the refusal comes with OK, not while
      // typing.
      EXPECT_EQ(qobject_cast<QLineEdit*>(dialog->DlgItem(IDC_PG_OWNER))->text(), c.owner);
      Type(dialog->DlgItem(IDC_PG_NUMBER), "555");
      // Armed only when a message is due, since a handler left over would catch the next modal
      // window instead.
      if (!c.message.isEmpty()) AnswerMessage(&seen);
      QTest::mouseClick(qobject_cast<QPushButton*>(dialog->DlgItem(1)), Qt::LeftButton);
      stayed_open = dialog->isVisible();
      // A refused dialog is still running its modal loop, and the command returns only when it
      // ends.
      if (stayed_open) dialog->reject();
    });
    page.OnCmdMsg(ID_PAGER_NEW);
    EXPECT_EQ(seen, c.message);
    if (!c.message.isEmpty()) {
      EXPECT_TRUE(stayed_open);
      // Comparing the whole file shows that the refusal wrote nothing, not even another field.
      EXPECT_EQ(FileBytes(), before);
      EXPECT_EQ(page.list()->GetCount(), 0);
      continue;
    }
    const alertcommon::AppConfig stored = LoadConfig();
    ASSERT_EQ(stored.pagers.size(), 1u);
    EXPECT_EQ(stored.pagers[0].owner.Get(), c.stored);
    // Opened again, the dialog shows the owner as typed.
    QString shown;
    wardesk_test::WhenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<fw::Dialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      shown = qobject_cast<QLineEdit*>(dialog->DlgItem(IDC_PG_OWNER))->text();
      dialog->reject();
    });
    SelectRow(page, 0);
    page.OnCmdMsg(ID_PAGER_MODIFY);
    EXPECT_EQ(shown, c.owner);
  }
}

// Every label of the dialog ends, as drawn in the font on screen, clear of
// the field to its right ("Connection Delay:" touched its spin box).
TEST_F(PagerPageTest, LabelsStandClearOfTheirFields) {
  CPager& page = StartOn<CPager>(2);
  QStringList touching;
  wardesk_test::WhenModal([&](QWidget* modal) {
    for (QLabel* label : modal->findChildren<QLabel*>()) {
      const QRect l = label->geometry();
      // Measured from the text, not from the label's right edge, because a label may be wider or
      // narrower than its words. This takes the text to start at the label's left edge.
      const int text_end = l.left() + label->fontMetrics().horizontalAdvance(label->text());
      for (QWidget* field : modal->findChildren<QWidget*>()) {
        // Geometry is relative to the parent, so only siblings can be compared. Group boxes are
        // skipped because they frame other fields instead of standing beside a label.
        if (field == label || field->parentWidget() != label->parentWidget() || qobject_cast<QLabel*>(field) ||
            field->inherits("QGroupBox")) {
          continue;
        }
        const QRect f = field->geometry();
        const bool same_line = f.top() < l.bottom() && f.bottom() > l.top();
        // Fewer than 4 pixels counts as touching: with the text ending at 100, a field at 103 is
        // reported and one at 104 is not. Fields starting left of the label are not its own and
        // are passed over.
        if (same_line && f.left() > l.left() && f.left() - text_end < 4) {
          touching << label->text() + " / " + field->metaObject()->className();
        }
      }
    }
    static_cast<QDialog*>(modal)->reject();
  });
  page.OnCmdMsg(ID_PAGER_NEW);
  // Joined into one string, so a failure prints each offending label with the class of its
  // neighbour.
  EXPECT_EQ(touching.join(", ").toStdString(), "");
}

}  // namespace
}  // namespace wardesk
