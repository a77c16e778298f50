/*
 * Gives the recipient pages their common helpers, which keep no state of their own. A page finds
 * its configuration by walking up its parent widgets to the tab window. Text passes through a
 * Latin-1 check on its way to storage, and list rows own heap records that must be deleted along
 * with them.
 */
#include "recipient_page.h"

#include "al_tab_wnd.h"
#include "framework/message_box.h"
#include "plat/error_text.h"

namespace wardesk {

// The search starts at the parent, so a null page or one outside a tab window gives null.
CAppConfig* PageConfig(const QWidget* page) {
  for (QWidget* w = page ? page->parentWidget() : nullptr; w != nullptr; w = w->parentWidget()) {
    if (auto* tabs = qobject_cast<CALTabWnd*>(w)) return &tabs->config();
  }
  return nullptr;
}

QString ErrorDescription(plat::Status error) {
  QString text = QString::fromStdString(plat::ErrorText(error));
  if (text.endsWith('.')) text.chop(1);
  if (text.isEmpty()) text = "error";
  return QString("%1 (error %2)").arg(text).arg(error);
}

bool StorableText(QWidget* parent, const QString& field, const QString& text, std::string* out) {
  QString refused;
  // "é" (0xE9) passes, "€" (0x20AC) is refused; a repeated character is listed once. On refusal
  // `*out` is left untouched.
  for (const QChar c : text) {
    if (c.unicode() > 0xFF && !refused.contains(c)) refused += c;
  }
  if (refused.isEmpty()) {
    *out = text.toLatin1().toStdString();
    return true;
  }
  QString label = field;
  label.remove('&');
  if (label.endsWith(':')) label.chop(1);
  fw::MessageBox(parent, QString(kMsgNotStorable).arg("\"" + label.trimmed() + "\"", "\"" + refused + "\""),
                 fw::kMbOk | fw::kMbIconExclamation);
  return false;
}

QString StoredText(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void ReportSaveFailure(QWidget* page, const CAppConfig& config) {
  if (config.changed_outside()) {
    fw::MessageBox(page, QString(kMsgChangedOutside).arg(QString::fromStdString(config.path())),
                   fw::kMbOk | fw::kMbIconExclamation);
    // Only the nearest tab window is asked to reload, after the user has closed the message.
    for (QWidget* w = page ? page->parentWidget() : nullptr; w != nullptr; w = w->parentWidget()) {
      if (auto* tabs = qobject_cast<CALTabWnd*>(w)) {
        tabs->ReloadIfChanged();
        break;
      }
    }
    return;
  }
  fw::MessageBox(page, QString(kMsgSaveFailed).arg(QString::fromStdString(config.path()), ErrorDescription(config.last_error())),
                 fw::kMbOk | fw::kMbIconExclamation);
}

CIconListBox* PlaceIconList(fw::FormView* page, int id, int role) {
  auto* list = new CIconListBox(page);
  list->TakePlaceOf(page->DlgItem(id));
  list->SetRowHeight(20);
  list->SetRole(role);
  list->show();
  return list;
}

void FreeRows(CIconListBox* list) {
  if (list == nullptr) return;
  // The records go first, while the list can still give their pointers.
  for (int i = 0; i < list->GetCount(); ++i) delete list->GetRowData(i);
  list->ResetContent();
}

bool DeleteSelectedRow(CIconListBox* list) {
  const int index = list->GetCurSel();
  // The pointer is fetched before the row goes, since the index may then mean another row.
  IconListRow* row = list->GetRowData(index);
  if (row == nullptr) return false;
  list->DeleteRow(index);
  delete row;
  return true;
}

}  // namespace wardesk
