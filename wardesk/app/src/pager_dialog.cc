#include "pager_dialog.h"

#include <QComboBox>
#include <QLineEdit>

#include <cstring>

#include "framework/message_box.h"
#include "framework/win_app.h"
#include "recipient_ids.h"
#include "recipient_page.h"

namespace wardesk {

namespace {

void Fill(QComboBox* box, std::initializer_list<const char*> items, int selected) {
  if (box == nullptr) return;
  for (const char* item : items) box->addItem(item);
  // A stored index outside the list selects the first item: 9 among the five speeds shows "300".
  box->setCurrentIndex(selected >= 0 && selected < box->count() ? selected : 0);
}

// Qt gives -1 for no selection; that and a missing box both count as the first item.
int Selected(QComboBox* box) { return box ? std::max(box->currentIndex(), 0) : 0; }

void Show(QLineEdit* edit, const std::string& text, int limit) {
  if (edit == nullptr) return;
  edit->setMaxLength(limit);
  edit->setText(StoredText(text));
}

// The ports are "COM1" to "COM4"; another name in the file proposes COM1.
int PortIndex(const alertcommon::ModemSetup& modem) {
  const char* p = modem.port.bytes;
  if (std::strncmp(p, "COM", 3) != 0) return 0;
  // "COM3" gives '3' - '1' = 2, the third item; "COM9" gives 8 and falls back to 0.
  const int index = p[3] - '1';
  return index >= 0 && index < 4 ? index : 0;
}

}  // namespace

CPagerDialog::CPagerDialog(fw::WinApp& app, const TbNumSpin& spin, const alertcommon::ConfigStore& store,
                           PagerRecipient* record, QWidget* parent)
    : fw::Dialog(app, IDD_PAGER_CONFIG, parent), spin_(spin), store_(store), record_(record) {
  setObjectName("PagerConfiguration");
  OnCommand(kIdOk, [this] { OnOk(); });
  OnCommand(232, [this] { this->app().WinHelpContext(kHelpPagerDialog); });

  // Texts cut to what the record's fields hold.
  Show(Item<QLineEdit>(IDC_PG_OWNER), record->owner.Get(), 47);
  Show(Item<QLineEdit>(IDC_PG_NUMBER), record->number.Get(), 24);
  Show(Item<QLineEdit>(IDC_PG_ID), record->pager_id.Get(), 8);
  Show(Item<QLineEdit>(IDC_PG_SITE), record->site_id.Get(), 4);
  const std::pair<int, std::string> delays[] = {{IDC_PG_CONNECT_DELAY, record->connect_delay.Get()},
                                                {IDC_PG_MESSAGE_DELAY, record->message_delay.Get()}};
  for (const auto& [id, text] : delays) {
    spin_.SetRange(DlgItem(id), 0, kMaxDelay);
    // The stored delay is a run of commas and its length is the value: ",,," shows 3, and ten
    // commas show kMaxDelay, 7.
    spin_.SetValue(DlgItem(id), std::min(static_cast<int>(text.size()), kMaxDelay));
  }
  Fill(Item<QComboBox>(IDC_PG_TYPE), {"Numeric", "Alphanumeric"}, record->type);
  // The whole block is kept in modem_, because OnOk changes only the port name and saves the rest
  // with it.
  modem_ = store_.ReadModemSetup();
  Fill(Item<QComboBox>(IDC_PG_PORT), {"COM1", "COM2", "COM3", "COM4"}, PortIndex(modem_));
  Fill(Item<QComboBox>(IDC_PG_BAUD), {"300", "1200", "2400", "4800", "9600"}, record->baud_index);
  Fill(Item<QComboBox>(IDC_PG_PARITY), {"NONE", "EVEN", "ODD"}, record->parity_index);
  Fill(Item<QComboBox>(IDC_PG_DATA_BITS), {"7", "8"}, record->data_bits_index);
  Fill(Item<QComboBox>(IDC_PG_STOP_BITS), {"1", "2"}, record->stop_bits_index);
}

void CPagerDialog::OnOk() {
  // Every text is checked before anything is stored: a refused field keeps
  // the dialog open and the record as it was.
  struct Field {
    int id;
    const char* label;
    std::string bytes;
  } fields[] = {{IDC_PG_OWNER, "Owner Name", {}},
                {IDC_PG_NUMBER, "Pager Number", {}},
                {IDC_PG_ID, "Pager ID", {}},
                {IDC_PG_SITE, "Site ID", {}}};
  for (Field& f : fields) {
    auto* edit = Item<QLineEdit>(f.id);
    if (edit != nullptr && !StorableText(this, f.label, edit->text(), &f.bytes)) {
      edit->setFocus();
      return;
    }
  }
  const std::string& owner = fields[0].bytes;
  if (owner.empty()) {
    fw::MessageBox(this, kMsgTypeManagerName);
    return;
  }
  record_->owner.Set(owner.substr(0, 47));
  record_->number.Set(fields[1].bytes);
  record_->pager_id.Set(fields[2].bytes);
  record_->site_id.Set(fields[3].bytes);
  // A delay of n seconds is n commas, each a pause of the modem's dialling.
  record_->connect_delay.Set(std::string(static_cast<std::size_t>(spin_.GetValue(DlgItem(IDC_PG_CONNECT_DELAY))), ','));
  record_->message_delay.Set(std::string(static_cast<std::size_t>(spin_.GetValue(DlgItem(IDC_PG_MESSAGE_DELAY))), ','));
  record_->type = static_cast<std::uint8_t>(Selected(Item<QComboBox>(IDC_PG_TYPE)));
  record_->baud_index = Selected(Item<QComboBox>(IDC_PG_BAUD));
  record_->parity_index = Selected(Item<QComboBox>(IDC_PG_PARITY));
  record_->data_bits_index = Selected(Item<QComboBox>(IDC_PG_DATA_BITS));
  record_->stop_bits_index = Selected(Item<QComboBox>(IDC_PG_STOP_BITS));

  // "COM" and the digit, zero-ended; the rest of the block stays as read.
  char* port = modem_.port.bytes;
  std::memcpy(port, "COM", 3);
  port[3] = static_cast<char>('1' + Selected(Item<QComboBox>(IDC_PG_PORT)));
  port[4] = 0;
  if (plat::Status s = store_.SaveModemSetup(modem_); s != plat::kSuccess) {
    fw::MessageBox(this,
                   QString(kMsgPortNotSaved)
                       .arg(QString::fromStdString(store_.NativePath(alertcommon::kModemFileName)), ErrorDescription(s)),
                   fw::kMbOk | fw::kMbIconExclamation);
  }
  done(kIdOk);
}

}  // namespace wardesk
