// The "SNMP Configuration" dialog: one SNMP manager, reached over IPX
// (network and node) or over IP (four octets).
#pragma once

#include <optional>
#include <string>

#include "app_config.h"
#include "framework/dialog.h"
#include "recipient_page.h"
#include "tb_num_spin.h"

namespace wardesk {

inline constexpr const char* kMsgBadIpAddress = "The IP address is not valid.";
inline constexpr const char* kMsgBadIpxNetwork = "The IPX network must be up to 8 hexadecimal digits.";
inline constexpr const char* kMsgBadIpxNode = "The IPX node must be up to 12 hexadecimal digits.";

// Up to `digits` hexadecimal digits, padded with "0" on the left, as bytes
// (first digit the high half); nothing for any other character.
std::optional<std::string> ParseHexBytes(const std::string& text, std::size_t digits);
// The bytes as upper-case hexadecimal digits.
std::string HexText(const std::uint8_t* bytes, std::size_t size);

class CSnmpDialog : public fw::Dialog {
  Q_OBJECT

 public:
  static constexpr int kMaxName = 23;

  CSnmpDialog(fw::WinApp& app, const TbNumSpin& spin, SnmpManager* record, QWidget* parent);

 private:
  void OnOk();
  template <typename T>
  T* Item(int id) const {
    return qobject_cast<T*>(DlgItem(id));
  }

  const TbNumSpin& spin_;
  SnmpManager* record_;
};

}  // namespace wardesk
