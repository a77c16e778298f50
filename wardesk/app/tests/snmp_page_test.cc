/*
 * Drives the SNMP recipient page through its real dialog and checks three views of each entry:
 * what the dialog shows, what the saved configuration holds and what the list row reads. The
 * fixture's helpers arm a callback for the next modal window, send the page a command, fill the
 * dialog from that callback and press OK. The tests build on this for adding, modifying, refusing
 * and deleting managers. The last one saves a configuration before the page starts and checks
 * sorting by a header click.
 */
#include <QRadioButton>

#include "recipient_fixture.h"
#include "recipient_ids.h"
#include "snmp.h"
#include "snmp_dialog.h"

namespace wardesk {
namespace {

class SnmpPageTest : public RecipientPageTest {
 protected:
  // What a dialog shows: the transport, the four octets, network and node.
  static std::string Shown(fw::Dialog* d) {
    std::string text = qobject_cast<QRadioButton*>(d->DlgItem(IDC_SN_VIA_IP))->isChecked() ? "IP " : "IPX ";
    for (int id : {IDC_SN_IP1, IDC_SN_IP2, IDC_SN_IP3, IDC_SN_IP4}) {
      text += qobject_cast<QSpinBox*>(d->DlgItem(id))->text().toStdString() + (id == IDC_SN_IP4 ? " " : ".");
    }
    return text + qobject_cast<QLineEdit*>(d->DlgItem(IDC_SN_NETWORK))->text().toStdString() + ":" +
           qobject_cast<QLineEdit*>(d->DlgItem(IDC_SN_NODE))->text().toStdString();
  }

  // Opens the dialog with `command`, lets `act` fill it, and presses OK.
  void RunDialog(CSnmp& page, int command, std::function<void(fw::Dialog*)> act) {
    // Armed before the command is sent, because the modal dialog is filled and closed while
    // OnCmdMsg is still running. A failed ASSERT in here leaves only this callback, not the test.
    wardesk_test::WhenModal([act](QWidget* modal) {
      auto* d = qobject_cast<fw::Dialog*>(modal);
      ASSERT_NE(d, nullptr);
      act(d);
      // `act` may have closed the dialog itself, as the refusal test does with Cancel; OK is then
      // not pressed.
      if (d->isVisible()) QTest::mouseClick(qobject_cast<QPushButton*>(d->DlgItem(1)), Qt::LeftButton);
    });
    page.OnCmdMsg(command);
  }
  // Leaves the network and node edits alone, just as ViaIpx leaves the octets, so a test can see
  // what the unused transport's fields keep.
  static void ViaIp(fw::Dialog* d, const QString& name, std::array<int, 4> octets) {
    Type(d->DlgItem(IDC_SN_NAME), name);
    QTest::mouseClick(d->DlgItem(IDC_SN_VIA_IP), Qt::LeftButton);
    const int boxes[] = {IDC_SN_IP1, IDC_SN_IP2, IDC_SN_IP3, IDC_SN_IP4};
    for (int i = 0; i < 4; ++i) SetSpin(d->DlgItem(boxes[i]), octets[i]);
  }
  static void ViaIpx(fw::Dialog* d, const QString& name, const QString& network, const QString& node) {
    Type(d->DlgItem(IDC_SN_NAME), name);
    QTest::mouseClick(d->DlgItem(IDC_SN_VIA_IPX), Qt::LeftButton);
    Type(d->DlgItem(IDC_SN_NETWORK), network);
    Type(d->DlgItem(IDC_SN_NODE), node);
  }
  std::string RowText(CSnmp& page, int row) {
    std::string text;
    page.list()->GetRowText(row, &text);
    return text;
  }
};

TEST_F(SnmpPageTest, NewRecordIpAndIpxEntriesAndTheirDisplay) {
  CSnmp& page = StartOn<CSnmp>(3);
  std::string shown;
  RunDialog(page, ID_SNMP_NEW, [&](fw::Dialog* d) {
    EXPECT_EQ(d->windowTitle(), "SNMP Configuration");
    shown = Shown(d);
    ViaIp(d, "nms", {10, 1, 2, 3});
  });
  EXPECT_EQ(shown, "IPX 0.0.0.0 00000000:000000000000") << "a new record";
  ASSERT_EQ(LoadConfig().snmp.size(), 1u);
  const SnmpManager ip = LoadConfig().snmp[0];
  EXPECT_EQ(std::vector<int>(ip.ipv4, ip.ipv4 + 4), (std::vector<int>{10, 1, 2, 3}));
  // Compared as a whole value, so a record that also carried the IPX transport would fail.
  EXPECT_EQ(ip.transports, alertcommon::kSnmpOverIp);
  EXPECT_EQ(RowText(page, 0), "Via IP\tnms");
  EXPECT_EQ(page.list()->GetCount(), 1);

  // The same manager moved to IPX keeps its IP bytes in the record.
  page.list()->SetCurSel(0);
  RunDialog(page, ID_SNMP_MODIFY, [&](fw::Dialog* d) {
    shown = Shown(d);
    ViaIpx(d, "nms", "1A2B", "abcdef012345");
  });
  EXPECT_EQ(shown, "IP 10.1.2.3 00000000:000000000000");
  const SnmpManager ipx = LoadConfig().snmp[0];
  EXPECT_EQ(ipx.transports, alertcommon::kSnmpOverIpx);
  // A short network number is filled with zeros on the left: "1A2B" becomes the bytes 00 00 1A 2B
  // and is shown later as 00001A2B.
  EXPECT_EQ(std::vector<int>(ipx.ipx_network, ipx.ipx_network + 4), (std::vector<int>{0, 0, 0x1A, 0x2B}));
  EXPECT_EQ(std::vector<int>(ipx.ipv4, ipx.ipv4 + 4), (std::vector<int>{10, 1, 2, 3}));
  EXPECT_EQ(RowText(page, 0), "Via IPX\tnms");
  page.list()->SetCurSel(0);
  // Types nothing, only reads the dialog; lower-case hex typed before comes back in upper case.
  RunDialog(page, ID_SNMP_MODIFY, [&](fw::Dialog* d) { shown = Shown(d); });
  EXPECT_EQ(shown, "IPX 10.1.2.3 00001A2B:ABCDEF012345");
}

TEST_F(SnmpPageTest, EntriesTheRecordCannotHoldAreRefusedWithAMessage) {
  CSnmp& page = StartOn<CSnmp>(3);
  struct Case {
    QString name, network, node;
    const char* message;
  };
  // Each case has a single bad field, so the message tells which check refused it: no name, a G in
  // the network, then a node that is not hex.
  for (const Case& c : {Case{"", "1", "1", kMsgTypeManagerName}, Case{"m", "12G4", "1", kMsgBadIpxNetwork},
                        Case{"m", "1", "xyz", kMsgBadIpxNode}}) {
    SCOPED_TRACE(c.message);
    QString seen;
    bool still_open = false;
    RunDialog(page, ID_SNMP_NEW, [&](fw::Dialog* d) {
      ViaIpx(d, c.name, c.network, c.node);
      // Must be armed before OK is clicked, since the message comes up during that click.
      AnswerMessage(&seen);
      QTest::mouseClick(qobject_cast<QPushButton*>(d->DlgItem(1)), Qt::LeftButton);
      // Read before Cancel, which closes the dialog whatever OK did.
      still_open = d->isVisible();
      QTest::mouseClick(qobject_cast<QPushButton*>(d->DlgItem(2)), Qt::LeftButton);
    });
    EXPECT_EQ(seen, c.message);
    EXPECT_TRUE(still_open);
  }
  EXPECT_EQ(page.list()->GetCount(), 0);
  EXPECT_EQ(FileBytes(), "") << "nothing written";
  // A name longer than the dialog takes is cut to 23 characters.
  RunDialog(page, ID_SNMP_NEW, [&](fw::Dialog* d) { ViaIp(d, QString(30, 'n'), {1, 2, 3, 4}); });
  EXPECT_EQ(LoadConfig().snmp.at(0).name.Get(), std::string(23, 'n'));
}

TEST_F(SnmpPageTest, DeleteAsksFirst) {
  CSnmp& page = StartOn<CSnmp>(3);
  RunDialog(page, ID_SNMP_NEW, [&](fw::Dialog* d) { ViaIp(d, "nms", {10, 1, 2, 3}); });
  // No has to come first: it leaves the one record that Yes then deletes.
  for (auto [answer, left] : {std::pair{QMessageBox::No, 1u}, std::pair{QMessageBox::Yes, 0u}}) {
    QString seen;
    AnswerMessage(&seen, answer);
    page.list()->SetCurSel(0);
    page.OnCmdMsg(ID_SNMP_DELETE);
    EXPECT_EQ(seen, kMsgDeleteItem);
    EXPECT_EQ(LoadConfig().snmp.size(), left);
  }
}

// A click on a header orders the rows by that column, the selected manager
// staying selected (the pager list is made the same way).
TEST_F(SnmpPageTest, AHeaderClickSortsAndKeepsTheSelection) {
  alertcommon::AppConfig config = alertcommon::AppConfig::Empty();
  for (auto [name, transport] : {std::pair{"zulu", alertcommon::kSnmpOverIp}, std::pair{"alpha", alertcommon::kSnmpOverIpx}}) {
    SnmpManager m;
    m.name.Set(name);
    m.transports = transport;
    config.snmp.push_back(m);
  }
  // Brings the stored counts in line with the two records just pushed, before the file is written.
  config.SyncCounts();
  SaveConfig(config);
  CSnmp& page = StartOn<CSnmp>(3);
  ColList* list = page.list();
  auto rows = [&] {
    std::vector<std::string> out;
    for (int i = 0; i < list->GetCount(); ++i) out.push_back(RowText(page, i));
    return out;
  };
  // Before any click the rows stand in stored order, not sorted.
  EXPECT_EQ(rows(), (std::vector<std::string>{"Via IP\tzulu", "Via IPX\talpha"}));
  list->SetCurSel(0);
  const ColListColumn& name = list->column(1);
  // Aims at the middle of the name header: with a right edge of 200, a width of 80 and no
  // scrolling, x is 160 from the client origin.
  QTest::mouseClick(list, Qt::LeftButton, {},
                    list->client_origin() + QPoint(name.right_edge - name.width / 2 - list->header_offset(),
                                                   list->header_height() / 2));
  // Sorting by transport would leave zulu first, as "Via IP" goes before "Via IPX", so this order
  // proves the name column was used.
  EXPECT_EQ(rows(), (std::vector<std::string>{"Via IPX\talpha", "Via IP\tzulu"}));
  EXPECT_EQ(list->GetCurSel(), 1) << "zulu is still the selected manager";
}

}  // namespace
}  // namespace wardesk
