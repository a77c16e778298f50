// The "Pager Configuration" dialog: one pager record, and the modem port
// that all pagers share (TMBYALRT.CFG).
#pragma once

#include "app_config.h"
#include "framework/dialog.h"
#include "recipient_page.h"
#include "tb_num_spin.h"

namespace wardesk {

inline constexpr const char* kMsgPortNotSaved = "The modem port could not be saved to %1: %2.";

class CPagerDialog : public fw::Dialog {
  Q_OBJECT

 public:
  static constexpr int kMaxDelay = 7;

  CPagerDialog(fw::WinApp& app, const TbNumSpin& spin, const alertcommon::ConfigStore& store,
               PagerRecipient* record, QWidget* parent);

 private:
  void OnOk();
  template <typename T>
  T* Item(int id) const {
    return qobject_cast<T*>(DlgItem(id));
  }

  const TbNumSpin& spin_;
  const alertcommon::ConfigStore& store_;
  PagerRecipient* record_;
  alertcommon::ModemSetup modem_;
};

}  // namespace wardesk
