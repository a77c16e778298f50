// The "Sending To Printer" box shown while a print buffer prints: the
// printer's name and a Cancel button that stops the job.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QPushButton;

namespace wardesk {

class PrintCancelDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 173;
  static constexpr int kPrinterNameId = 273;
  static constexpr int kCancelId = 2;

  // Modeless, owned by the print buffer `buffer`, which receives
  // WPB_CANCELPRINT when the user cancels.
  PrintCancelDialog(const std::string& printer_name, QWidget* buffer);

  QLabel* printer_name_label() const { return name_; }
  QPushButton* cancel_button() const { return cancel_; }

 protected:
  void reject() override;

 private:
  QWidget* buffer_;
  QLabel* name_;
  QPushButton* cancel_;
};

}  // namespace wardesk
