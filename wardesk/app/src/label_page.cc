#include "label_page.h"

#include <QVBoxLayout>

#include "framework/win_app.h"

namespace wardesk {

CLabelPage::CLabelPage(fw::WinApp& app, const QString& label, int help_topic, QWidget* parent)
    : CAdminFV(app, 0, parent), help_topic_(help_topic) {
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(label, this);
  text->setObjectName("PageLabel");
  text->setAlignment(Qt::AlignCenter);
  QFont font = text->font();
  font.setPointSize(14);
  font.setBold(true);
  text->setFont(font);
  layout->addWidget(text);
  OnCommand(kHelpCommand, [this] { this->app().WinHelpContext(help_topic_); });
}

bool CLabelPage::OnCmdMsg(int id) {
  received_.push_back(id);
  return CAdminFV::OnCmdMsg(id);
}

}  // namespace wardesk
