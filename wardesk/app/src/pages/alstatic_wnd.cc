#include "alstatic_wnd.h"

#include <QLabel>

#include "framework/win_app.h"
#include "ids.h"
#include "logs_ids.h"

namespace wardesk {

namespace svc = plat::svc;

CAlStaticWnd::CAlStaticWnd(fw::WinApp& app, QWidget* parent)
    : CAdminFV(app, IDD_ALERT_SUMMARY, parent), service_(app.platform()), table_(app.platform()) {
  // Each picture fills its frame, stretched.
  for (int id : {IDC_CRITICAL_PICTURE, IDC_WARNING_PICTURE, IDC_INFORMATION_PICTURE}) {
    if (auto* picture = Item<QLabel>(id)) picture->setScaledContents(true);
  }
  OnCommand(ID_START_SERVICE, [this] { OnStart(); });
  OnCommand(ID_STOP_SERVICE,
            [this] { OnControl(svc::SERVICE_CONTROL_STOP, IDS_STOPPING, IDS_STOPPED, IDS_RUNNING); });
  OnCommand(ID_PAUSE_SERVICE,
            [this] { OnControl(svc::SERVICE_CONTROL_PAUSE, IDS_PAUSING, IDS_PAUSED, IDS_RUNNING); });
  OnCommand(kHelpCommand, [this] { this->app().WinHelpContext(kHelpTopic); });
  // The state as it is now. The frame asks after every request and every
  // timer message (the refresh, and each second while a change is under
  // way), so the tool bar follows a service run from outside.
  OnUpdate(ID_START_SERVICE, [this](fw::CmdUI& ui) {
    const std::uint32_t state = service_.QueryState();
    // Start is also offered while paused, because OnStart then sends a continue.
    ui.Enable(state == svc::SERVICE_STOPPED || state == svc::SERVICE_PAUSED);
  });
  OnUpdate(ID_PAUSE_SERVICE, [this](fw::CmdUI& ui) { ui.Enable(service_.QueryState() == svc::SERVICE_RUNNING); });
  // QueryState gives stopped on failure, so Stop is disabled as well when the service cannot be
  // asked.
  OnUpdate(ID_STOP_SERVICE, [this](fw::CmdUI& ui) { ui.Enable(service_.QueryState() != svc::SERVICE_STOPPED); });
}

// `group` is 0 for critical, 1 for warning and 2 for information; it is not range checked.
QString CAlStaticWnd::counter_text(int group) const {
  static constexpr int kCounters[] = {IDC_CRITICAL_COUNT, IDC_WARNING_COUNT, IDC_INFORMATION_COUNT};
  return Edit(kCounters[group])->text();
}

void CAlStaticWnd::RefreshFromConfig(bool) {
  QueryState();
  ShowState(state_);
  ShowCounters();
  SetTimer(kRefreshTimer, kRefreshMs);
}

void CAlStaticWnd::OnTimer(int id) {
  if (id == kRefreshTimer) {
    ShowCounters();
    QueryState();
    ShowState(state_);
  } else if (id == kFollowTimer) {
    // The line keeps what the request said until the change has settled.
    QueryState();
    if (!IsTimerActive(kFollowTimer)) ShowState(state_);
  }
}

void CAlStaticWnd::QueryState() {
  state_ = service_.QueryState();
  const bool pending = state_ == svc::SERVICE_START_PENDING || state_ == svc::SERVICE_STOP_PENDING ||
                       state_ == svc::SERVICE_PAUSE_PENDING || state_ == svc::SERVICE_CONTINUE_PENDING;
  if (pending && !IsTimerActive(kFollowTimer)) {
    SetTimer(kFollowTimer, kFollowMs);
  } else if (!pending && IsTimerActive(kFollowTimer)) {
    KillTimer(kFollowTimer);
  }
}

void CAlStaticWnd::ShowStatus(int string_id) {
  QLineEdit* line = Edit(IDC_STATUS);
  line->setText(app().resources().String(string_id));
  // An immediate repaint is needed because Announce goes on to sleep on this thread, and a queued
  // paint would wait until the sleep is over.
  line->repaint();
}

// States other than stopped and paused, including the pending ones, show as running.
void CAlStaticWnd::ShowState(std::uint32_t state) {
  ShowStatus(state == svc::SERVICE_STOPPED  ? IDS_STOPPED
             : state == svc::SERVICE_PAUSED ? IDS_PAUSED
                                            : IDS_RUNNING);
}

void CAlStaticWnd::ShowCounters() {
  const alertcommon::EventTableHeader header = table_.ReadEventHeader();
  Edit(IDC_CRITICAL_COUNT)->setText(QString::asprintf("%d", header.critical));
  Edit(IDC_WARNING_COUNT)->setText(QString::asprintf("%d", header.warning));
  Edit(IDC_INFORMATION_COUNT)->setText(QString::asprintf("%d", header.information));
}

void CAlStaticWnd::Announce(int string_id) {
  ShowStatus(string_id);
  app().platform().clock().Sleep(kRequestPauseMs);
}

void CAlStaticWnd::OnStart() {
  if (service_.QueryState() == svc::SERVICE_STOPPED) {
    Announce(IDS_STARTING);
    ShowStatus(service_.StartService(this) ? IDS_RUNNING : IDS_STOPPED);
    QueryState();  // mostly still starting: followed until it runs
  } else {
    OnControl(svc::SERVICE_CONTROL_CONTINUE, IDS_CONTINUING, IDS_RUNNING, IDS_PAUSED);
  }
}

void CAlStaticWnd::OnControl(std::uint32_t control, int announce, int on_success, int on_failure) {
  Announce(announce);
  ShowStatus(service_.SendControl(this, control) ? on_success : on_failure);
  QueryState();
}

}  // namespace wardesk
