/*
 * Builds a page from a single centred label, with no dialog template, and hooks up its commands:
 * help, and print if asked for.
 */
#include "label_page.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "controls/prnt_edit.h"

#include "framework/win_app.h"
#include "ids.h"

namespace wardesk {

CLabelPage::CLabelPage(fw::WinApp& app, const QString& label, int help_topic, bool printable, QWidget* parent)
    : CAdminFV(app, 0, parent), label_(label), help_topic_(help_topic) {
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(label, this);
  text->setObjectName("PageLabel");
  text->setAlignment(Qt::AlignCenter);
  QFont font = text->font();
  font.setPointSize(14);
  font.setBold(true);
  text->setFont(font);
  layout->addWidget(text);
  // The accessor is reached through this->, since the parameter app hides it here.
  OnCommand(kHelpCommand, [this] { this->app().WinHelpContext(help_topic_); });
  if (printable) OnCommand(ID_FILE_PRINT, [this] { Print(); });
}

void CLabelPage::Print() {
  // The print call takes its text from an edit control, so the label is put into a temporary one
  // that is not shown.
  QPlainTextEdit text(label_);
  WPrntEdit buffer(app().platform(), this);
  const std::string title = label_.toStdString();
  buffer.BeginJob(title);
  buffer.PrintEditLines(&text, title, 2);
}

}  // namespace wardesk
