/*
 * Asks for a mail profile name and password in a modal dialog. The caller fills name and password,
 * runs DoModal, which copies them into the edits, and reads them back after kIdOk. OnOk writes
 * both members together, and only once both texts have passed StorableText, so a refused password
 * does not leave a new name beside the old password.
 */
#include "mail_sign_in_dialog.h"

#include <pwd.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <vector>

#include "email_ids.h"
#include "framework/message_box.h"
#include "framework/win_app.h"
#include "ids.h"
#include "recipient_page.h"

namespace wardesk {

namespace {

QLineEdit* Edit(const fw::Dialog& d, int id) { return qobject_cast<QLineEdit*>(d.DlgItem(id)); }

}  // namespace

// The strings of entry lie inside buffer, so the name is copied into the returned string before
// buffer goes. A failed lookup, a user without an entry or a null name all give "".
std::string LoggedOnUserName() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr) {
    return found->pw_name;
  }
  return "";
}

MailSignInDialog::MailSignInDialog(fw::WinApp& app, QWidget* parent)
    : fw::Dialog(app, IDD_MAIL_SIGN_IN, parent) {
  setObjectName("MailSignIn");
  QLineEdit* name_edit = Edit(*this, IDC_SI_NAME);
  QLineEdit* password_edit = Edit(*this, IDC_SI_PASSWORD);
  if (name_edit) name_edit->setMaxLength(kNameLimit);
  if (password_edit) {
    password_edit->setMaxLength(kPasswordLimit);
    password_edit->setEchoMode(QLineEdit::Password);
  }
  if (name_edit) {
    connect(name_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
      if (QWidget* ok = DlgItem(kIdOk)) ok->setEnabled(!text.isEmpty());
    });
  }
  // "&Name:" and "&Password:" move the focus to their edits.
  for (QLabel* label : findChildren<QLabel*>()) {
    // Labels are matched by their exact resource text, so a reworded caption no longer moves the
    // focus to its edit.
    if (label->text() == "&Name:") label->setBuddy(name_edit);
    if (label->text() == "&Password:") label->setBuddy(password_edit);
  }
  OnCommand(kIdOk, [this] { OnOk(); });
  OnCommand(ID_PAGE_HELP, [this] { this->app().WinHelpContext(kHelpMailSignIn); });
}

int MailSignInDialog::DoModal() {
  // A 25-character log-on name is proposed as its first 19 characters, while a stored name may
  // fill all 20 the edit takes.
  if (name.empty()) name = LoggedOnUserName().substr(0, kProposedNameLimit);
  QLineEdit* name_edit = Edit(*this, IDC_SI_NAME);
  QLineEdit* password_edit = Edit(*this, IDC_SI_PASSWORD);
  if (name_edit) name_edit->setText(QString::fromLatin1(name.substr(0, kNameLimit).c_str()));
  if (password_edit) {
    password_edit->setText(QString::fromLatin1(password.substr(0, kPasswordLimit).c_str()));
    password_edit->setFocus();
  }
  // Setting an empty text on an empty edit emits no textChanged, so the OK button's first state is
  // set here.
  if (QWidget* ok = DlgItem(kIdOk)) ok->setEnabled(name_edit && !name_edit->text().isEmpty());
  // Centred on its parent (or the screen) by the dialog's own placing.
  return fw::Dialog::DoModal();
}

void MailSignInDialog::OnOk() {
  const QString typed = Edit(*this, IDC_SI_NAME) ? Edit(*this, IDC_SI_NAME)->text() : QString();
  if (typed.isEmpty()) {
    fw::MessageBox(this, kMsgInputUserName);
    return;
  }
  std::string typed_name, typed_password;
  if (!StorableText(this, "Name", typed, &typed_name)) return;
  if (Edit(*this, IDC_SI_PASSWORD) && !StorableText(this, "Password", Edit(*this, IDC_SI_PASSWORD)->text(), &typed_password)) {
    return;
  }
  name = typed_name;
  password = typed_password;
  done(kIdOk);
}

}  // namespace wardesk
