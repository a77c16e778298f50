// CEmail: the "Email" page, the mail the alert service sends for the
// selected application: To and CC recipients picked from the mail
// library's address book after "Mail Sign In", the subject, up to 10
// attached files, the return receipt, and the profile name and password
// the service logs on with. Every change is written at once.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>

#include <cstdint>
#include <string>

#include "admin_fv.h"
#include "app_config.h"
#include "mail_library.h"

namespace wardesk {

class CWardeskApp;

inline constexpr const char* kMailboxCaption = "ALERT PostOffice";
inline constexpr const char* kRecipientsLabel = "Recipients:";
inline constexpr const char* kMsgBadMailbox = "The mailbox name or password is incorrect.";
inline constexpr const char* kMsgTooManyAttachments = "Too many Attachment !!!";
inline constexpr const char* kMsgNoMailLibrary =
    "The mail library (MAPI32.DLL) cannot be used: it is not installed or lacks an entry point.";
inline constexpr const char* kMsgMailServerTimeout = "The mail server did not answer within %1 seconds.";
inline constexpr const char* kMsgMailServerFailed = "The mail server could not be reached (error %1).";
inline constexpr const char* kMsgRecipientTooLong =
    "The name \"%1\" is too long to be a mail recipient (at most 51 characters); it was left out.";
inline constexpr const char* kMsgPathTooLong = "The path is too long to attach (at most 255 characters).";

class CEmail : public CAdminFV {
  Q_OBJECT

 public:
  static constexpr int kMaxAttachments = 10;
  static constexpr int kSubjectLimit = 254;
  static constexpr std::size_t kPathLimit = 255;
  static constexpr std::size_t kLogonTextLimit = 48;
  // How long the sign-in waits for the mail server.
  static constexpr std::uint32_t kSignInTimeoutMs = 30000;

  CEmail(CWardeskApp& app, QWidget* parent);

  void RefreshFromConfig(bool first) override;
  // Writes the page; false (after telling the user) when the file could
  // not be written, and the page shows the file's content again.
  virtual bool SaveToConfig();

  QListWidget* to_list() const { return List(IDC_TO); }
  QListWidget* cc_list() const { return List(IDC_CC); }
  QListWidget* file_list() const { return List(IDC_FILES); }
  QLineEdit* subject_edit() const { return qobject_cast<QLineEdit*>(DlgItem(IDC_SUBJECT)); }
  QCheckBox* receipt_box() const { return qobject_cast<QCheckBox*>(DlgItem(IDC_RECEIPT)); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static constexpr int IDC_CC = 191, IDC_TO = 192, IDC_SUBJECT = 189, IDC_FILES = 190, IDC_RECEIPT = 203;
  QListWidget* List(int id) const { return qobject_cast<QListWidget*>(DlgItem(id)); }

  bool SignIn();
  // Both log-on steps for the dialog's name and password.
  MAPI_ULONG LogOn(const std::string& name, const std::string& password);
  void OnAddress();
  void OnAttach();
  void OnDetach();
  void OnReturnReceipt();
  void OnSubjectLeft();
  void Commit();

  CWardeskApp& app_;
  MailLibrary mapi_;
  EmailSettings settings_;  // as read, the password plain
  MAPI_LHANDLE session_ = 0;
  bool busy_ = false;  // a sign-in is waiting for the mail server
};

}  // namespace wardesk
