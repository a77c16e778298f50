/*
 * Edits the recipients, subject, receipt flag and attachments of an application's alert mail and
 * saves after each change. settings_ holds the whole settings record as last read, with the
 * sign-in profile and the plain password; SaveToConfig puts the subject and receipt flag into it
 * and writes the rest back unchanged. OnAddress runs in a fixed order: SignIn opens session_, the
 * address book uses it, and it is logged off before Commit. Window events still run during the
 * wait for the mail server, so busy_ makes the handlers return while it lasts. A failed save reads
 * the page back from the configuration.
 */
#include "email.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>

#include <algorithm>
#include <cstring>

#include "email_ids.h"
#include "framework/message_box.h"
#include "ids.h"
#include "mail_sign_in_dialog.h"
#include "recipient_page.h"
#include "wardesk_app.h"

namespace wardesk {

namespace {

static_assert(IDD_EMAIL_PAGE == 113);

// The settings handed to and taken from the page carry the password plain.
std::string PlainPassword(const EmailSettings& s) {
  const auto* p = reinterpret_cast<const char*>(s.password);
  return std::string(p, strnlen(p, sizeof(s.password) - 1));
}

void SetPlainPassword(EmailSettings* s, const std::string& text) {
  // Cleared first so that no tail of a longer old password stays behind; the copy then leaves at
  // least the last two bytes zero.
  std::memset(s->password, 0, sizeof(s->password));
  std::memcpy(s->password, text.data(), std::min(text.size(), sizeof(s->password) - 2));
}

QString Latin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The list boxes of names sort as the system's list boxes do: ignoring case.
void InsertSorted(QListWidget* list, const QString& text) {
  // An equal name goes in after the ones already there: with adam and Bob in the list, bob lands
  // in third place. Duplicates are kept.
  int at = 0;
  while (at < list->count() && QString::compare(list->item(at)->text(), text, Qt::CaseInsensitive) <= 0) ++at;
  list->insertItem(at, text);
}

// The wait cursor and a page that takes no commands while the sign-in
// waits for the mail server; the window still repaints and moves.
class BusyPage {
 public:
  // Works by scope: the destructor undoes all three steps on every way out of the block, so the
  // object has to live exactly as long as the wait.
  BusyPage(QWidget* page, bool* busy) : page_(page), busy_(busy) {
    *busy_ = true;
    page_->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~BusyPage() {
    QApplication::restoreOverrideCursor();
    page_->setEnabled(true);
    *busy_ = false;
  }

 private:
  QWidget* page_;
  bool* busy_;
};

}  // namespace

CEmail::CEmail(CWardeskApp& app, QWidget* parent)
    : CAdminFV(app, IDD_EMAIL_PAGE, parent), app_(app), mapi_(app.platform().registry(), app) {
  // The page uses both sets of control ids for the same controls, so they must agree.
  static_assert(IDC_CC == IDC_EM_CC && IDC_TO == IDC_EM_TO && IDC_SUBJECT == IDC_EM_SUBJECT &&
                IDC_FILES == IDC_EM_FILES && IDC_RECEIPT == IDC_EM_RECEIPT);
  if (QLineEdit* subject = subject_edit()) {
    subject->setMaxLength(kSubjectLimit);
    subject->installEventFilter(this);
  }
  OnCommand(ID_MAIL_ADDRESS, [this] { OnAddress(); });
  OnCommand(ID_MAIL_ATTACH, [this] { OnAttach(); });
  OnCommand(ID_MAIL_DETACH, [this] { OnDetach(); });
  OnCommand(IDC_EM_RECEIPT, [this] {
    // The click has already switched the box, so only the save is left; the menu command in
    // OnReturnReceipt has to switch it itself.
    if (!busy_) Commit();
  });
  OnCommand(ID_RETURN_RECEIPT, [this] { OnReturnReceipt(); });
  OnUpdate(ID_RETURN_RECEIPT, [this](fw::CmdUI& ui) { ui.SetCheck(receipt_box() && receipt_box()->isChecked()); });
  OnCommand(kHelpCommand, [this] { app_.WinHelpContext(kHelpEmail); });
}

void CEmail::RefreshFromConfig(bool) {
  int enable = 0;
  const std::vector<EmailRecipient>* list = nullptr;
  EmailAttachments attachments;
  // Without a configuration the page shows empty settings, not those it held before.
  settings_ = EmailSettings{};
  CAppConfig* config = PageConfig(this);
  const int count = config ? config->GetEmailList(&enable, &list, &settings_, &attachments) : 0;
  if (QWidget* address = DlgItem(ID_MAIL_ADDRESS)) address->setEnabled(true);
  if (QLineEdit* subject = subject_edit()) subject->setText(Latin1(settings_.subject.Get()));
  if (QCheckBox* receipt = receipt_box()) receipt->setChecked(settings_.return_receipt != 0);
  to_list()->clear();
  cc_list()->clear();
  for (int i = 0; list != nullptr && i < count && i < static_cast<int>(list->size()); ++i) {
    const EmailRecipient& r = (*list)[static_cast<std::size_t>(i)];
    if (r.recipient_class == alertcommon::kRecipientTo) InsertSorted(to_list(), Latin1(r.name.Get()));
    if (r.recipient_class == alertcommon::kRecipientCc) InsertSorted(cc_list(), Latin1(r.name.Get()));
  }
  file_list()->clear();
  for (int i = 0; i < attachments.used(); ++i) file_list()->addItem(Latin1(attachments.path[i].Get()));
}

bool CEmail::eventFilter(QObject* watched, QEvent* event) {
  if (watched == subject_edit() && event->type() == QEvent::FocusOut) OnSubjectLeft();
  return CAdminFV::eventFilter(watched, event);
}

MAPI_ULONG CEmail::LogOn(const std::string& name, const std::string& password) {
  plat::Clock& clock = app_.platform().clock();
  MAPI_ULONG rc = MAPI_E_LOGIN_FAILURE;
  // A shared session, when the mail library has one, serves the address
  // book whatever name was typed; only without one are name and password
  // tried.
  rc = mapi_.Logon(this, "", "", 0, clock, kSignInTimeoutMs, &session_);
  // A time-out ends it here too, so that the user does not wait for a silent server twice. Any
  // other failure goes on to a session of its own under the typed name.
  if (rc == SUCCESS_SUCCESS || rc == MailLibrary::kTimedOut) return rc;
  return mapi_.Logon(this, name.substr(0, kLogonTextLimit), password.substr(0, kLogonTextLimit),
                     MAPI_LOGON_UI | MAPI_NEW_SESSION, clock, kSignInTimeoutMs, &session_);
}

namespace {
constexpr QSize kAttachDialogSize(480, 360);
}  // namespace

bool CEmail::SignIn() {
  for (;;) {
    // Every round starts again from what is stored.
    MailSignInDialog dialog(app_, this);
    dialog.name = settings_.profile.Get();
    dialog.password = PlainPassword(settings_);
    if (dialog.DoModal() != fw::Dialog::kIdOk) return false;
    const std::string name = dialog.name;
    const std::string password = dialog.password;
    const bool changed = name != settings_.profile.Get() || password != PlainPassword(settings_);
    MAPI_ULONG rc;
    {
      // The inner block ends the busy state before a message box or the next round's dialog opens
      // on this page.
      BusyPage busy(this, &busy_);
      rc = LogOn(name, password);
    }
    if (rc == SUCCESS_SUCCESS) {
      if (QWidget* address = DlgItem(ID_MAIL_ADDRESS)) address->setEnabled(true);
      if (changed) {
        // Only in memory so far; Commit at the end of OnAddress writes it to the file. After a
        // failed logon nothing is kept, and the next round shows the stored name again.
        settings_.profile.Set(name);
        SetPlainPassword(&settings_, password);
      }
      return true;
    }
    if (rc == MAPI_E_LOGIN_FAILURE) {
      fw::MessageBox(this, kMsgBadMailbox, fw::kMbOk | fw::kMbIconStop);
    } else if (rc == MailLibrary::kTimedOut) {
      fw::MessageBox(this, QString(kMsgMailServerTimeout).arg(kSignInTimeoutMs / 1000), fw::kMbOk | fw::kMbIconStop);
    } else {
      fw::MessageBox(this, QString(kMsgMailServerFailed).arg(rc), fw::kMbOk | fw::kMbIconStop);
    }
  }
}

void CEmail::OnAddress() {
  if (busy_) return;
  if (!mapi_.usable()) {
    fw::MessageBox(this, kMsgNoMailLibrary, fw::kMbOk | fw::kMbIconStop);
    return;
  }
  if (!SignIn()) return;
  MAPI_ULONG count = 0;
  MapiRecipDesc* picked = nullptr;
  // Two edit fields give the address book a To and a Cc list, the two classes accepted below.
  const MAPI_ULONG rc =
      mapi_.Address(session_, this, kMailboxCaption, 2, kRecipientsLabel, MAPI_LOGON_UI, &count, &picked);
  // Any other result leaves both lists as they are, while the steps after this block still run:
  // the session is ended, and a newly entered name and password are saved.
  if (rc == SUCCESS_SUCCESS) {
    to_list()->clear();
    cc_list()->clear();
    for (MAPI_ULONG i = 0; picked != nullptr && i < count; ++i) {
      const MapiRecipDesc& r = picked[i];
      if (r.lpszName == nullptr || (r.ulRecipClass != MAPI_TO && r.ulRecipClass != MAPI_CC)) continue;
      const std::string name = r.lpszName;
      // The record holds 51 characters; a shortened name would not resolve.
      if (name.size() > EmailRecipient::kSize - 5) {
        fw::MessageBox(this, QString(kMsgRecipientTooLong).arg(Latin1(name)), fw::kMbOk | fw::kMbIconExclamation);
        continue;
      }
      InsertSorted(r.ulRecipClass == MAPI_TO ? to_list() : cc_list(), Latin1(name));
    }
  }
  mapi_.FreeBuffer(picked);
  {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    mapi_.Logoff(this, session_);
    session_ = 0;
    QApplication::restoreOverrideCursor();
  }
  Commit();
}

void CEmail::OnAttach() {
  if (busy_) return;
  if (file_list()->count() >= kMaxAttachments) {
    fw::MessageBox(this, kMsgTooManyAttachments);
    return;
  }
  QFileDialog dialog(this, "Attach");
  dialog.setObjectName("AttachDialog");
  // The changes to the dialog's inner widgets below need Qt's own dialog; a native one has no such
  // children, hence the null tests.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Every file, as "*.*" means where the name comes from.
  dialog.setNameFilter("All Files(*.*) (*)");
  dialog.selectFile("*.*");
  // No bigger than the main window, its columns in view: the names take
  // what the size, type and date leave.
  dialog.setViewMode(QFileDialog::Detail);
  // In a window of 400 by 500 the dialog gets 380 by 360: the margin limits the width, the
  // preferred size the height.
  dialog.resize(kAttachDialogSize.boundedTo(window()->size() - QSize(20, 20)));
  // The places bar and the type column give way to the names.
  if (auto* places = dialog.findChild<QWidget*>("sidebar")) places->hide();
  if (auto* files = dialog.findChild<QTreeView*>("treeView")) {
    files->header()->setStretchLastSection(false);
    // Sets every column, so the name column's stretch has to follow it.
    files->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    files->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    files->header()->hideSection(2);
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const std::string path = dialog.selectedFiles().front().toStdString();
  if (path.empty()) return;
  if (path.size() > kPathLimit) {
    fw::MessageBox(this, kMsgPathTooLong, fw::kMbOk | fw::kMbIconExclamation);
    return;
  }
  file_list()->addItem(QString::fromStdString(path));
  Commit();
}

void CEmail::OnDetach() {
  if (busy_) return;
  QListWidgetItem* item = file_list()->currentItem();
  // The current item can be one that is no longer selected, and then nothing is removed.
  if (item == nullptr || !item->isSelected()) return;
  delete item;
  Commit();
}

void CEmail::OnReturnReceipt() {
  if (busy_ || receipt_box() == nullptr) return;
  receipt_box()->setChecked(!receipt_box()->isChecked());
  Commit();
}

void CEmail::OnSubjectLeft() {
  if (busy_) return;
  std::string text;
  if (!StorableText(this, "Subject", subject_edit()->text().left(kSubjectLimit), &text)) {
    RefreshFromConfig(false);  // the subject as stored
    return;
  }
  // Passing through the field without a change does not rewrite the file.
  if (text != settings_.subject.Get()) Commit();
}

void CEmail::Commit() {
  if (SaveToConfig()) return;
  // This also reads settings_ again, so a name and password just signed in with are dropped when
  // the save did not go through.
  RefreshFromConfig(false);
}

bool CEmail::SaveToConfig() {
  CAppConfig* config = PageConfig(this);
  if (config == nullptr) return true;
  std::vector<EmailRecipient> records;
  // Stored as one list, all To names before the Cc names; the class in each record lets
  // RefreshFromConfig part them again.
  for (auto [list, klass] : {std::pair{to_list(), alertcommon::kRecipientTo}, std::pair{cc_list(), alertcommon::kRecipientCc}}) {
    for (int row = 0; row < list->count(); ++row) {
      EmailRecipient r;
      r.name.Set(list->item(row)->text().toLatin1().toStdString());
      r.recipient_class = klass;
      records.push_back(r);
    }
  }
  EmailAttachments attachments;
  attachments.count = std::min(file_list()->count(), kMaxAttachments);
  for (int i = 0; i < attachments.count; ++i) attachments.path[i].Set(file_list()->item(i)->text().toStdString());
  std::string subject;
  // Checked before settings_ is touched, so refused text leaves its subject and receipt flag as
  // they were.
  if (!StorableText(this, "Subject", subject_edit()->text().left(kSubjectLimit), &subject)) return false;
  settings_.subject.Set(subject);
  settings_.return_receipt = receipt_box()->isChecked() ? 1 : 0;
  const int count = static_cast<int>(records.size());
  if (config->SetEmailList(count, 1, std::move(records), settings_, attachments) == 0) return true;
  ReportSaveFailure(this, *config);
  return false;
}

}  // namespace wardesk
