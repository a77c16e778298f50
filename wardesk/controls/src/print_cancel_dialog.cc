/*
 * Shows the box that lets the user stop a print job in progress. It is modeless, so the printing
 * loop goes on behind it. Its button, Escape and closing the box meet in reject(), which tells the
 * buffer widget before the box hides; the buffer then sets the stop flags that the printing loops
 * test after each line.
 */
#include "controls/print_cancel_dialog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/prnt_buf.h"

namespace wardesk {

PrintCancelDialog::PrintCancelDialog(const std::string& printer_name, QWidget* buffer)
    : QDialog(buffer), buffer_(buffer) {
  setWindowTitle(QStringLiteral("Sending To Printer"));
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  auto* line = new QHBoxLayout;
  line->addWidget(new QLabel(QStringLiteral("Printer :"), this));
  name_ = new QLabel(QString::fromLatin1(printer_name.data(),
                                         static_cast<qsizetype>(printer_name.size())),
                     this);
  name_->setProperty("controlId", kPrinterNameId);
  line->addWidget(name_, 1);
  layout->addLayout(line);
  cancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
  cancel_->setProperty("controlId", kCancelId);
  cancel_->setDefault(true);
  layout->addWidget(cancel_, 0, Qt::AlignHCenter);
  connect(cancel_, &QPushButton::clicked, this, &PrintCancelDialog::reject);
}

void PrintCancelDialog::reject() {
  // Cancel, Escape and closing the box all stop the job.
  QEvent cancel(static_cast<QEvent::Type>(WPB_CANCELPRINT));
  // sendEvent delivers at once, so the flags are set before the box closes and the event may live
  // on the stack.
  QCoreApplication::sendEvent(buffer_, &cancel);
  QDialog::reject();
}

}  // namespace wardesk
