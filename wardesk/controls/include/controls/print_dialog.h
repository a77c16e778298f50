// The dialog in which the user chooses a printer for a print job: the print
// queues of the network map, all pages, no page range and no selection.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "plat/platform.h"

class QListWidget;
class QPushButton;

namespace wardesk {

class PrintDialog : public QDialog {
  Q_OBJECT

 public:
  // `current` is chosen at first when it is one of `queues` (the printer
  // of Print Setup); else the first queue is.
  PrintDialog(std::vector<std::string> queues, QWidget* parent, const std::string& current = {});

  // "\\SERVER\QUEUE" for every print queue of the network map, in the map's
  // order of providers, domains and machines.
  static std::vector<std::string> NetworkQueues(const plat::Platform& platform);

  // The chosen queue; empty when none is chosen.
  std::string printer() const;
  QListWidget* printer_list() const { return list_; }
  QPushButton* ok_button() const { return ok_; }

 private:
  std::vector<std::string> queues_;
  QListWidget* list_;
  QPushButton* ok_;
};

}  // namespace wardesk
