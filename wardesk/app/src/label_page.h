// A page that shows its label, answers its help command with its help
// topic and, on a page that prints, prints its label: it stands in for a
// page the manager does not have yet.
#pragma once

#include <QLabel>

#include "admin_fv.h"

namespace wardesk {

class CLabelPage : public CAdminFV {
  Q_OBJECT

 public:
  // A `printable` page prints its label for the print command (57607).
  CLabelPage(fw::WinApp& app, const QString& label, int help_topic, bool printable, QWidget* parent = nullptr);

  int help_topic() const { return help_topic_; }

 private:
  void Print();

  QString label_;
  int help_topic_;
};

}  // namespace wardesk
