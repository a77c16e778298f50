// "Mail Sign In": the mail profile name and its password, asked before the
// e-mail page opens the address book. Without a stored name it proposes
// the user logged on to the machine.
#pragma once

#include <string>

#include "framework/dialog.h"

namespace wardesk {

inline constexpr const char* kMsgInputUserName = "Please input the user name !!!";

// The name of the user this program runs as ("" when it has none).
std::string LoggedOnUserName();

class MailSignInDialog : public fw::Dialog {
  Q_OBJECT

 public:
  static constexpr int kNameLimit = 20;
  static constexpr int kPasswordLimit = 14;
  static constexpr int kProposedNameLimit = 19;

  MailSignInDialog(fw::WinApp& app, QWidget* parent);

  // In (shown at the start) and out (after OK).
  std::string name;
  std::string password;

  int DoModal();

 private:
  void OnOk();
};

}  // namespace wardesk
