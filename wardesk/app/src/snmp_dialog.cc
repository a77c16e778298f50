#include "snmp_dialog.h"

#include <arpa/inet.h>

#include <QLineEdit>
#include <QRadioButton>

#include <cstring>

#include "framework/message_box.h"
#include "framework/win_app.h"
#include "recipient_ids.h"
#include "recipient_page.h"

namespace wardesk {

namespace {

constexpr int kOctetBoxes[] = {IDC_SN_IP1, IDC_SN_IP2, IDC_SN_IP3, IDC_SN_IP4};
constexpr std::size_t kNetworkDigits = 8, kNodeDigits = 12;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The decimal value at the start of an octet box; an empty box gives 0.
long OctetValue(const std::string& text) {
  // At most three characters are read, so the result can't exceed 999. Reading stops at the first
  // non-digit: "12a" gives 12.
  long value = 0;
  for (char c : text.substr(0, 3)) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string Text(QLineEdit* edit) { return edit ? edit->text().toLatin1().toStdString() : std::string(); }

}  // namespace

// Gives digits / 2 raw bytes, so digits must be even. Short text is filled with zeros on the left:
// "1F" with 8 digits becomes "0000001F", the bytes 00 00 00 1F. Empty text is therefore valid and
// gives zeros; text that is too long or not hex gives nullopt.
std::optional<std::string> ParseHexBytes(const std::string& text, std::size_t digits) {
  if (text.size() > digits) return std::nullopt;
  const std::string padded = std::string(digits - text.size(), '0') + text;
  std::string bytes;
  for (std::size_t i = 0; i < digits; i += 2) {
    const int high = HexDigit(padded[i]), low = HexDigit(padded[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

std::string HexText(const std::uint8_t* bytes, std::size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    // High half first, so the byte 0x1F becomes "1F", in the order ParseHexBytes reads.
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

CSnmpDialog::CSnmpDialog(fw::WinApp& app, const TbNumSpin& spin, SnmpManager* record, QWidget* parent)
    : fw::Dialog(app, IDD_SNMP_CONFIG, parent), spin_(spin), record_(record) {
  setObjectName("SnmpConfiguration");
  OnCommand(kIdOk, [this] { OnOk(); });
  OnCommand(232, [this] { this->app().WinHelpContext(kHelpSnmpDialog); });
  if (auto* name = Item<QLineEdit>(IDC_SN_NAME)) {
    name->setMaxLength(kMaxName);
    const std::string text = record->name.Get().substr(0, kMaxName);
    name->setText(StoredText(text));
  }
  if (auto* ip = Item<QRadioButton>(IDC_SN_VIA_IP)) ip->setChecked((record->transports & alertcommon::kSnmpOverIp) != 0);
  if (auto* ipx = Item<QRadioButton>(IDC_SN_VIA_IPX)) {
    if ((record->transports & alertcommon::kSnmpOverIp) == 0) ipx->setChecked(true);
  }
  for (int i = 0; i < 4; ++i) {
    spin_.SetRange(DlgItem(kOctetBoxes[i]), 0, 255);
    spin_.SetValue(DlgItem(kOctetBoxes[i]), record->ipv4[i]);
  }
  if (auto* network = Item<QLineEdit>(IDC_SN_NETWORK)) {
    network->setMaxLength(kNetworkDigits);
    network->setText(QString::fromStdString(HexText(record->ipx_network, 4)));
  }
  if (auto* node = Item<QLineEdit>(IDC_SN_NODE)) {
    node->setMaxLength(kNodeDigits);
    node->setText(QString::fromStdString(HexText(record->ipx_node, 6)));
  }
}

void CSnmpDialog::OnOk() {
  std::string name;
  if (auto* edit = Item<QLineEdit>(IDC_SN_NAME); edit && !StorableText(this, "Manager Name", edit->text(), &name)) {
    edit->setFocus();
    return;
  }
  name = name.substr(0, kMaxName);
  if (name.empty()) {
    fw::MessageBox(this, kMsgTypeManagerName);
    return;
  }
  auto* ip = Item<QRadioButton>(IDC_SN_VIA_IP);
  // Everything is checked before anything is stored: a refused entry
  // leaves the record as it was.
  SnmpManager changed = *record_;
  changed.name.Set(name);
  if (ip != nullptr && ip->isChecked()) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
      if (i) text += '.';
      text += std::to_string(OctetValue(spin_.GetText(DlgItem(kOctetBoxes[i]))));
    }
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) {
      fw::MessageBox(this, kMsgBadIpAddress);
      return;
    }
    changed.transports = alertcommon::kSnmpOverIp;
    std::memcpy(changed.ipv4, &address, 4);
  } else {
    const auto network = ParseHexBytes(Text(Item<QLineEdit>(IDC_SN_NETWORK)), kNetworkDigits);
    if (!network) {
      fw::MessageBox(this, kMsgBadIpxNetwork);
      return;
    }
    const auto node = ParseHexBytes(Text(Item<QLineEdit>(IDC_SN_NODE)), kNodeDigits);
    if (!node) {
      fw::MessageBox(this, kMsgBadIpxNode);
      return;
    }
    changed.transports = alertcommon::kSnmpOverIpx;
    std::memcpy(changed.ipx_network, network->data(), 4);
    std::memcpy(changed.ipx_node, node->data(), 6);
  }
  *record_ = changed;
  done(kIdOk);
}

}  // namespace wardesk
