// CAlStaticWnd: the "Alert Summary" page. It shows whether the alert
// service runs, is stopped or paused, and how many alerts of each priority
// the event table counts, refreshed every 10 seconds; it starts, stops,
// pauses and continues the service.
#pragma once

#include <QLineEdit>

#include <cstdint>

#include "admin_fv.h"
#include "alert_service_link.h"
#include "event_table_access.h"

namespace wardesk {

class CAlStaticWnd : public CAdminFV {
  Q_OBJECT

 public:
  static constexpr int kRefreshTimer = 1;
  static constexpr std::uint32_t kRefreshMs = 10000;
  // While the service is between two states (a start, stop, pause or
  // continue under way) its state is asked again this often until it
  // settles, so that the commands follow it.
  static constexpr int kFollowTimer = 2;
  static constexpr std::uint32_t kFollowMs = 1000;
  static constexpr std::uint32_t kRequestPauseMs = 1000;
  static constexpr int kHelpTopic = 15;

  CAlStaticWnd(fw::WinApp& app, QWidget* parent = nullptr);

  // Shows the status line and the counters, and starts the refresh timer.
  void RefreshFromConfig(bool first) override;

  QString status_line() const { return Edit(IDC_STATUS)->text(); }
  QString counter_text(int group) const;

 protected:
  void OnTimer(int id) override;

 private:
  static constexpr int IDC_STATUS = 104;

  QLineEdit* Edit(int id) const { return Item<QLineEdit>(id); }
  void ShowStatus(int string_id);
  void ShowState(std::uint32_t state);
  // Asks the service's state; while it is pending, the follow timer runs.
  void QueryState();
  void ShowCounters();
  // The "Attempting..." line, shown at once, then the one-second pause.
  void Announce(int string_id);
  void OnStart();
  void OnControl(std::uint32_t control, int announce, int on_success, int on_failure);

  AlertServiceLink service_;
  EventTableAccess table_;
  std::uint32_t state_ = plat::svc::SERVICE_STOPPED;
};

}  // namespace wardesk
