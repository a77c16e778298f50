#include "controls/print_dialog.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "plat/netmap.h"

namespace wardesk {

namespace {

QString Latin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

std::vector<std::string> PrintDialog::NetworkQueues(const plat::Platform& platform) {
  plat::NetworkMap map(platform.registry());
  std::vector<std::string> out;
  for (const std::string& provider : map.Providers()) {
    for (const std::string& domain : map.Domains(provider)) {
      for (const plat::NetMachine& machine : map.Machines(provider, domain)) {
        for (const plat::NetQueue& queue : map.Queues(machine)) {
          // Builds a UNC name: machine HALL and queue LASER give \\HALL\LASER.
          out.push_back("\\\\" + machine.name + "\\" + queue.name);
        }
      }
    }
  }
  return out;
}

PrintDialog::PrintDialog(std::vector<std::string> queues, QWidget* parent,
                         const std::string& current)
    : QDialog(parent), queues_(std::move(queues)) {
  setWindowTitle(QStringLiteral("Print"));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("&Printer:"), this);
  list_ = new QListWidget(this);
  label->setBuddy(list_);  // the ampersand marks Alt+P, as on a dialog's label
  for (const std::string& queue : queues_) list_->addItem(Latin1(queue));
  layout->addWidget(label);
  layout->addWidget(list_);
  // Every job prints all its pages: there is no range to choose.

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  connect(list_, &QListWidget::currentRowChanged, this,
          [this](int row) { ok_->setEnabled(row >= 0); });
  auto chosen = std::find(queues_.begin(), queues_.end(), current);
  if (!queues_.empty()) {
    list_->setCurrentRow(chosen == queues_.end() ? 0 : static_cast<int>(chosen - queues_.begin()));
  }
  ok_->setEnabled(!queues_.empty());
}

std::string PrintDialog::printer() const {
  int row = list_->currentRow();
  // Without a current row the result is an empty string, which BeginJob treats as no printer
  // chosen.
  return row < 0 || row >= static_cast<int>(queues_.size()) ? std::string() : queues_[row];
}

}  // namespace wardesk
