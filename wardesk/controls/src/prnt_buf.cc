#include "controls/prnt_buf.h"

#include <QApplication>

#include "controls/date_time_text.h"
#include "controls/print_cancel_dialog.h"
#include "controls/print_dialog.h"
#include "framework/message_box.h"

namespace wardesk {

namespace {

QString Latin1(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

WPrntbuf::WPrntbuf(const plat::Platform& platform, QWidget* form)
    : QWidget(form), platform_(platform) {
  setObjectName(QStringLiteral("WPrntbuf"));
  setProperty("controlId", kWindowId);
  setGeometry(0, 0, 1, 1);
  hide();
}

WPrntbuf::~WPrntbuf() {
  delete cancel_box_;
  // A document still open here was never ended: nothing is sent.
}

void WPrntbuf::BeginJob(std::string_view job_name) {
  PrintDialog dialog(PrintDialog::NetworkQueues(platform_), window(), default_printer_);
  if (dialog.exec() != QDialog::Accepted || dialog.printer().empty()) return;
  std::unique_ptr<plat::PrinterDC> dc;
  if (plat::PrinterDC::Create(platform_, plat::kPrinterDriver, dialog.printer(), &dc) !=
      plat::kSuccess) {
    // The queue left the map while the dialog was open: as if no printer
    // had been chosen.
    return;
  }
  dc_ = std::move(dc);
  stopped_ = false;
  cancelled_ = false;
  printer_name_ = dialog.printer();
  plat::TextMetrics metrics;
  dc_->GetTextMetrics(&metrics);
  left_margin_ = 2 * metrics.ave_char_width;
  line_height_ = std::max(metrics.height + metrics.external_leading, 1);
  lines_per_page_ = dc_->GetDeviceCaps(plat::VERTRES) / line_height_ - 1;
  dc_->StartDoc(job_name);
}

bool WPrntbuf::event(QEvent* event) {
  if (event->type() == static_cast<QEvent::Type>(WPB_CANCELPRINT)) {
    stopped_ = true;
    cancelled_ = true;
    return true;
  }
  return QWidget::event(event);
}

void WPrntbuf::StartPrinting(std::string_view title, std::vector<std::string> page_top) {
  std::string line = std::string(title) + std::string(10, ' ') +
                     FormatLocalDateTime(platform_.clock().UnixSeconds());
  title_line_ = line.substr(0, kTitleBufferSize - 1);
  page_top_ = std::move(page_top);
  cancel_box_ = new PrintCancelDialog(printer_name_, this);
  cancel_box_->show();
  StartPage();
}

void WPrntbuf::StartPage() {
  dc_->StartPage();
  dc_->TextOut(left_margin_, line_height_, title_line_);
  counted_ = 1;
  next_line_ = 3;  // after the blank line, which does not count
  for (const std::string& line : page_top_) {
    dc_->TextOut(left_margin_, next_line_ * line_height_, line);
    ++next_line_;
    ++counted_;
  }
}

void WPrntbuf::PrintLine(std::string_view text) {
  if (!text.empty()) dc_->TextOut(left_margin_, next_line_ * line_height_, text);
  ++next_line_;
  ++counted_;
  if (counted_ >= lines_per_page_) {
    dc_->EndPage();
    StartPage();
  }
}

void WPrntbuf::HandleWaitingMessages() { QApplication::processEvents(); }

void WPrntbuf::FinishPrinting() {
  dc_->EndPage();
  last_result_ = dc_->EndDoc();
  stopped_ = true;  // printed once: the document is over
  if (!cancelled_ && cancel_box_ != nullptr) cancel_box_->accept();
  delete cancel_box_;
  cancel_box_ = nullptr;
  if (last_result_ != plat::kSuccess) {
    // The spooler of the platform only queued the job; here the job is
    // delivered at once, and a failure must not pass unnoticed.
    fw::MessageBox(window(),
                   QStringLiteral("The document could not be sent to %1 (error %2).")
                       .arg(Latin1(printer_name_))
                       .arg(last_result_),
                   fw::kMbOk | fw::kMbIconExclamation);
  }
}

}  // namespace wardesk
