// CMainFrame: the manager's main window. Two tab windows share its client
// area, the logs window (3 pages) and the configuration window (6 pages);
// the menu follows the current window and its selected tab, and commands
// go to fixed pages whichever page is on screen.
#pragma once

#include <QAction>

#include <array>

#include "admin_fv.h"
#include "al_tab_wnd.h"
#include "app_selector.h"
#include "framework/frame_window.h"
#include "framework/window_timers.h"
#include "vx_tab_wnd.h"

namespace wardesk {

class CWardeskApp;

class CMainFrame : public fw::FrameWindow {
  Q_OBJECT

 public:
  static constexpr int kWidth = 520, kHeight = 480;
  static constexpr int kTabWindowId = 100;
  static constexpr int kLogsPages = 3, kConfigPages = 6;
  static constexpr int kWatchTimer = 1;
  static constexpr std::uint32_t kWatchMs = 10000;

  // Builds the client area, sizes and centres the window, makes the bars.
  CMainFrame(CWardeskApp& app, const alertcommon::ConfigStore& store);

  CVXTabWnd* logs_window() const { return logs_; }
  CALTabWnd* config_window() const { return config_; }
  CVXTabWnd* current_window() const { return current_; }
  CAppSelector* selector() const { return selector_; }
  QAction* selector_action() const { return selector_action_; }
  const QString& application_name() const { return application_name_; }
  CAdminFV* logs_page(int i) const { return logs_pages_[static_cast<std::size_t>(i)]; }
  CAdminFV* config_page(int i) const { return config_pages_[static_cast<std::size_t>(i)]; }

  // The menu for a window and its selected tab.
  static int MenuFor(bool config_window, int tab);

  bool OnCmdMsg(int id) override;
  bool OnUpdateCmdUI(fw::CmdUI& ui) override;

  // WM_SIZE: a minimised window whose reported size is not 36 by 36 is
  // restored at once; every other size change lays the window out again.
  void OnSize(bool minimised, QSize size);
  // Caption double clicks: the left button sets 520 by 480 at the present
  // place instead of maximising, the right one moves the window to the
  // screen's top-left corner at 640 by 480. On X11 the window manager draws
  // the caption and keeps its clicks; these act when a double click reaches
  // the window.
  void OnNcLButtonDblClk();
  void OnNcRButtonDblClk();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void BuildClientArea(const alertcommon::ConfigStore& store);
  void SizeAndCentre();
  void CreateBars();
  void ShowLogsWindow();
  void ShowConfigWindow();
  void OnTabSelChanged(int control_id, int index);
  void OnApplicationChosen(int index);
  void FillSelector();
  // The page that receives a routed command, or null.
  CAdminFV* Receiver(int id) const;
  void RecalcLayout();
  // Every 10 seconds: a configuration another program changed is read
  // again, and the selector lists applications registered meanwhile.
  void OnWatchTimer(int id);
  void RefreshConfigPages();

  CWardeskApp& app_;
  CVXTabWnd* logs_ = nullptr;
  CALTabWnd* config_ = nullptr;
  CVXTabWnd* current_ = nullptr;
  std::array<CAdminFV*, kLogsPages> logs_pages_{};
  std::array<CAdminFV*, kConfigPages> config_pages_{};
  CAppSelector* selector_ = nullptr;
  QAction* selector_action_ = nullptr;
  QString application_name_ = kDefaultApplicationName;
  fw::WindowTimers* watch_ = nullptr;
};

}  // namespace wardesk
