#include "recipient_page.h"

#include "al_tab_wnd.h"
#include "framework/message_box.h"

namespace wardesk {

CAppConfig* PageConfig(const QWidget* page) {
  for (QWidget* w = page ? page->parentWidget() : nullptr; w != nullptr; w = w->parentWidget()) {
    if (auto* tabs = qobject_cast<CALTabWnd*>(w)) return &tabs->config();
  }
  return nullptr;
}

void ReportSaveFailure(QWidget* page, plat::Status error) {
  fw::MessageBox(page, QString(kMsgSaveFailed).arg(error), fw::kMbOk | fw::kMbIconExclamation);
}

}  // namespace wardesk
