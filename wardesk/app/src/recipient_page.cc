#include "recipient_page.h"

#include "al_tab_wnd.h"
#include "framework/message_box.h"
#include "plat/error_text.h"

namespace wardesk {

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

void ReportSaveFailure(QWidget* page, const CAppConfig& config) {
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
  for (int i = 0; i < list->GetCount(); ++i) delete list->GetRowData(i);
  list->ResetContent();
}

bool DeleteSelectedRow(CIconListBox* list) {
  const int index = list->GetCurSel();
  IconListRow* row = list->GetRowData(index);
  if (row == nullptr) return false;
  list->DeleteRow(index);
  delete row;
  return true;
}

}  // namespace wardesk
