// A page that shows its label and answers its help command with its help
// topic, standing in for a page the manager does not have yet.
#pragma once

#include <QLabel>

#include "admin_fv.h"

namespace wardesk {

class CLabelPage : public CAdminFV {
  Q_OBJECT

 public:
  CLabelPage(fw::WinApp& app, const QString& label, int help_topic, QWidget* parent = nullptr);

  int help_topic() const { return help_topic_; }
  // Commands the page has received, in order (the frame routes to it).
  const std::vector<int>& received() const { return received_; }

  bool OnCmdMsg(int id) override;

 private:
  int help_topic_;
  std::vector<int> received_;
};

}  // namespace wardesk
