#include "activity_log_view.h"

#include <QApplication>
#include <QFontDatabase>

#include "controls/prnt_edit.h"
#include "framework/message_box.h"
#include "ids.h"
#include "wardesk_app.h"

namespace wardesk {

namespace {

constexpr const char* kTitle = "Activity Log";

// The log's lines end in CR LF; the edit control breaks lines at LF.
QString LogText(const std::string& bytes) {
  QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  // CR LF pairs go first; replacing lone CRs first would turn each pair into two line breaks.
  text.replace("\r\n", "\n");
  text.replace('\r', '\n');
  return text;
}

}  // namespace

CActivityLogView::CActivityLogView(CWardeskApp& app, QWidget* parent)
    : CAdminFV(app, 0, parent), wardesk_(app), log_(app.platform()), edit_(new QPlainTextEdit(this)) {
  edit_->setObjectName("ActivityLogEdit");
  edit_->setReadOnly(true);
  edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
  edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit_->setFrameStyle(QFrame::Box | QFrame::Plain);
  edit_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setFocusProxy(edit_);
  OnCommand(ID_CLEAR_ACTIVITY_LOG, [this] { ClearLog(); });
  OnCommand(ID_FILE_PRINT, [this] { Print(); });
  OnCommand(kHelpCommand, [this] { this->app().WinHelpContext(kHelpTopic); });
}

void CActivityLogView::RefreshFromConfig(bool first) {
  // Later refreshes have nothing to do, as the timer from the first one keeps reloading.
  if (!first) return;
  Load();
  SetTimer(kReloadTimer, kReloadMs);
}

void CActivityLogView::OnTimer(int id) {
  if (id == kReloadTimer) Load();
}

void CActivityLogView::showEvent(QShowEvent* event) {
  CAdminFV::showEvent(event);
  Load();
}

void CActivityLogView::resizeEvent(QResizeEvent* event) {
  CAdminFV::resizeEvent(event);
  edit_->setGeometry(rect());
}

void CActivityLogView::Load() {
  std::string bytes;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const ActivityLogFile::LoadResult result = log_.Load(&last_length_, &bytes);
  QApplication::restoreOverrideCursor();
  if (result == ActivityLogFile::LoadResult::kLoaded) {
    edit_->setPlainText(LogText(bytes));
  } else if (result == ActivityLogFile::LoadResult::kTooLarge) {
    // Load has already remembered the length, so the box does not return on every tick, only when
    // a load finds another length that is still too large.
    fw::MessageBox(this, "The file is too large to open.");
  }
}

void CActivityLogView::ClearLog() {
  // Lines the service wrote since the last load stay in the log; they are
  // shown at once, so the view and the file agree.
  const std::string kept = log_.Clear(last_length_);
  last_length_ = kept.size();
  edit_->setPlainText(LogText(kept));
}

void CActivityLogView::Print() {
  {
    // The inner block destroys the print buffer before the focus goes back to the page.
    WPrntEdit buffer(app().platform(), this);
    buffer.set_default_printer(wardesk_.printer());
    buffer.BeginJob(kTitle);
    buffer.PrintEditLines(edit_, kTitle, 2);
  }
  setFocus();
}

}  // namespace wardesk
