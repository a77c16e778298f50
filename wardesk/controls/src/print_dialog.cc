/*
 * Lets the user pick a network print queue and reports its name. NetworkQueues() gathers the names
 * by walking the network map, and the constructor lists them in the same order, so a row number is
 * also an index into queues_, which is how printer() finds its answer. The OK button is usable
 * while a row is current.
 */
#include "controls/print_dialog.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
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
  layout->addWidget(new QLabel(QStringLiteral("&Printer:"), this));
  list_ = new QListWidget(this);
  for (const std::string& queue : queues_) list_->addItem(Latin1(queue));
  layout->addWidget(list_);

  // Every job prints all its pages; the other choices are not offered.
  auto* range = new QGroupBox(QStringLiteral("Print range"), this);
  auto* range_layout = new QVBoxLayout(range);
  auto* all = new QRadioButton(QStringLiteral("&All"), range);
  all->setChecked(true);
  auto* selection = new QRadioButton(QStringLiteral("S&election"), range);
  auto* pages = new QRadioButton(QStringLiteral("&Pages"), range);
  selection->setEnabled(false);
  pages->setEnabled(false);
  range_layout->addWidget(all);
  range_layout->addWidget(selection);
  range_layout->addWidget(pages);
  layout->addWidget(range);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  // ok_ must be set before this connection, because setCurrentRow below can already fire the
  // signal.
  connect(list_, &QListWidget::currentRowChanged, this,
          [this](int row) { ok_->setEnabled(row >= 0); });
  auto chosen = std::find(queues_.begin(), queues_.end(), current);
  if (!queues_.empty()) {
    // The first match wins. With queues A, B, C and current C the row is 2; a name no longer
    // listed falls back to row 0.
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
