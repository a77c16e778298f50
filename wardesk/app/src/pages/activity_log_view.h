// CActivityLogView: the "Activity Log" page. It shows the service's
// activity log as plain text, reloads it every 10 seconds and whenever it
// is shown (only when its length changed), prints it and clears it.
#pragma once

#include <QPlainTextEdit>

#include <cstdint>

#include "activity_log_file.h"
#include "admin_fv.h"

namespace wardesk {

class CWardeskApp;

class CActivityLogView : public CAdminFV {
  Q_OBJECT

 public:
  static constexpr int kReloadTimer = 1;
  static constexpr std::uint32_t kReloadMs = 10000;
  static constexpr int kHelpTopic = 17;

  CActivityLogView(CWardeskApp& app, QWidget* parent = nullptr);

  // The frame's start of the view: the first load and the reload timer.
  void RefreshFromConfig(bool first) override;

  QPlainTextEdit* edit() const { return edit_; }
  std::uint64_t last_length() const { return last_length_; }
  const ActivityLogFile& log() const { return log_; }

  void Load();
  void ClearLog();
  void Print();

 protected:
  void OnTimer(int id) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  CWardeskApp& wardesk_;
  ActivityLogFile log_;
  std::uint64_t last_length_ = 0;
  QPlainTextEdit* edit_;
};

}  // namespace wardesk
