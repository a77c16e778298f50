/*
 * Builds the manager's main window, swaps its two tab windows and routes commands, menus and
 * configuration changes to their pages. Both tab windows share one layout, and current_ names the
 * one on show; the menu and the enabling of the service commands follow from it and its selected
 * tab. Pages are refilled when another application is chosen or the file is reloaded, the summary
 * also when its tab is selected. A timer looks for outside changes.
 */
#include "main_frame.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "framework/win_app.h"
#include "ids.h"
#include "pages.h"
#include "wardesk_app.h"

namespace wardesk {

namespace {

// Both tables are indexed by tab, so their order has to follow the page order that MakeLogsPage
// and MakeConfigPage use. The first two configuration tabs share one menu.
constexpr int kLogsMenus[CMainFrame::kLogsPages] = {IDR_MENU_STATUS, IDR_MENU_EVENTS, IDR_MENU_ACTIVITY};
constexpr int kConfigMenus[CMainFrame::kConfigPages] = {IDR_MENU_CONFIG, IDR_MENU_CONFIG, IDR_MENU_PAGER,
                                                        IDR_MENU_SNMP,   IDR_MENU_TICKET, IDR_MENU_EMAIL};
constexpr QSize kMinimisedIcon(36, 36);

// One place of the screen axis: the window's half left of the middle,
// moved in so that it ends on the screen, 0 when it does not fit.
int Centre(int screen, int window) {
  // With a screen 1024 wide and a window of 520, 512 - 260 puts the left edge at 252. On a screen
  // 500 wide, 250 is less than 260 and the window starts at 0.
  if (screen / 2 < window / 2) return 0;
  int at = screen / 2 - window / 2;
  if (at + window > screen) at = screen - window;
  return at;
}

}  // namespace

CMainFrame::CMainFrame(CWardeskApp& app, const alertcommon::ConfigStore& store) : fw::FrameWindow(app), app_(app) {
  setObjectName("MainFrame");
  // The title is never extended by a document name.
  setWindowTitle(app.resources().String(IDS_FRAME_TITLE));
  SetMenuResource(IDR_MENU_STATUS);
  BuildClientArea(store);
  SizeAndCentre();
  CreateBars();
  UpdateCmdUI();
  // Started last because a tick uses config_ and selector_, and BuildClientArea handles events
  // before both exist.
  watch_ = new fw::WindowTimers(app.platform().clock(), [this](int id) { OnWatchTimer(id); }, this);
  watch_->Set(kWatchTimer, kWatchMs);
}

void CMainFrame::OnWatchTimer(int id) {
  if (id != kWatchTimer) return;
  // Not while a dialog runs: it may be editing a row's record; the change
  // it makes is checked against the file when it is written.
  if (QApplication::activeModalWidget() != nullptr) return;
  // A reload announced by ConfigReloaded refills the pages through RefreshConfigPages.
  config_->ReloadIfChanged();
  // An open drop-down list is left alone, so it does not change while the user is picking from it.
  // Entry 0 is not part of the comparison, which starts at item 1; the order of names counts as
  // well as the names themselves.
  if (current_ == config_ && !selector_->view()->isVisible()) {
    const QStringList names = ListApplications(app_.platform());
    QStringList shown;
    for (int i = 1; i < selector_->count(); ++i) shown << selector_->itemText(i);
    if (names != shown) FillSelector();
  }
  UpdateCmdUI();
}

void CMainFrame::RefreshConfigPages() {
  // Two passes on purpose: each page gives up its rows before the first one reads the
  // configuration again.
  for (CAdminFV* page : config_pages_) page->ReleaseRows();
  for (CAdminFV* page : config_pages_) page->RefreshFromConfig(false);
}

// A tab outside the table, such as -1 for no selection, falls back to the menu of the window's
// first tab. MenuFor(true, 2) gives IDR_MENU_PAGER.
int CMainFrame::MenuFor(bool config_window, int tab) {
  if (config_window) return tab >= 0 && tab < kConfigPages ? kConfigMenus[tab] : IDR_MENU_CONFIG;
  return tab >= 0 && tab < kLogsPages ? kLogsMenus[tab] : IDR_MENU_STATUS;
}

void CMainFrame::BuildClientArea(const alertcommon::ConfigStore& store) {
  auto* client = new QWidget(this);
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(0, 0, 0, 0);
  setCentralWidget(client);

  logs_ = new CVXTabWnd(client, kTabWindowId, kLogsPages, false);
  QCoreApplication::processEvents();  // the start-up picture gets painted
  config_ = new CALTabWnd(client, kTabWindowId, kConfigPages, false, store);
  layout->addWidget(logs_);
  layout->addWidget(config_);
  connect(logs_, &CVXTabWnd::SelChanged, this, &CMainFrame::OnTabSelChanged);
  connect(config_, &CVXTabWnd::SelChanged, this, &CMainFrame::OnTabSelChanged);
  connect(config_, &CALTabWnd::ConfigReloaded, this, &CMainFrame::RefreshConfigPages);

  // Each page in tab order: made, filled, added with its label, hidden;
  // then the first tab is selected.
  auto add_pages = [this](CVXTabWnd* tabs, CAdminFV** pages, int count, auto make, auto label) {
    for (int i = 0; i < count; ++i) {
      CAdminFV* page = make(app_, i, tabs);
      page->setProperty("controlId", i);
      pages[i] = page;
      // Filled before it is added to the tabs, with true marking the first fill; later refreshes
      // pass false.
      page->RefreshFromConfig(true);
      QString text = app_.resources().String(label(i));
      tabs->SetTab(i, -1, &text, page, true);
      page->hide();
      QCoreApplication::processEvents();
    }
    tabs->Select(0);
  };
  add_pages(logs_, logs_pages_.data(), kLogsPages, MakeLogsPage, LogsPageLabel);
  logs_->setFocus();
  add_pages(config_, config_pages_.data(), kConfigPages, MakeConfigPage, ConfigPageLabel);
  config_->hide();
  // Set only after both windows are filled. Until then OnTabSelChanged takes its logs branch, so a
  // selection made in config_ during the build neither refills the summary nor brings up a
  // configuration menu.
  current_ = logs_;
}

void CMainFrame::SizeAndCentre() {
  resize(kWidth, kHeight);
  const QRect screen = this->screen() ? this->screen()->geometry() : QRect(0, 0, 1024, 768);
  move(Centre(screen.width(), kWidth), Centre(screen.height(), kHeight));
}

void CMainFrame::CreateBars() {
  QToolBar* bar = CreateToolBar(IDR_TOOLBAR);
  auto* gap = new QWidget(bar);
  gap->setFixedWidth(24);
  bar->addWidget(gap);
  selector_ = new CAppSelector(app_.resources(), bar);
  // A widget in a QToolBar is shown and hidden through the action addWidget returns, not through
  // the widget, so the action is kept for the window switches.
  selector_action_ = bar->addWidget(selector_);
  selector_action_->setVisible(false);
  connect(selector_, &QComboBox::currentIndexChanged, this, &CMainFrame::OnApplicationChosen);
  CreateStatusBar({app_.resources().String(IDS_INDICATOR_CAPS), app_.resources().String(IDS_INDICATOR_NUM),
                   app_.resources().String(IDS_INDICATOR_SCRL)});
}

void CMainFrame::RecalcLayout() {
  if (centralWidget() && centralWidget()->layout()) centralWidget()->layout()->activate();
}

void CMainFrame::ShowLogsWindow() {
  if (current_ == logs_) return;
  current_->hide();
  selector_action_->setVisible(false);
  logs_->show();
  logs_->setFocus();
  current_ = logs_;
  SetMenuResource(MenuFor(false, logs_->current()));
  RecalcLayout();
}

void CMainFrame::ShowConfigWindow() {
  if (current_ == config_) return;
  current_->hide();
  config_->show();
  config_->setFocus();
  current_ = config_;
  SetMenuResource(MenuFor(true, config_->current()));
  RecalcLayout();
  selector_action_->setVisible(true);
  // The watch timer refills the list only while the configuration window is current, so
  // applications registered in the meantime are picked up here.
  FillSelector();
}

void CMainFrame::FillSelector() { selector_->Fill(ListApplications(app_.platform()), &application_name_); }

void CMainFrame::OnTabSelChanged(int, int index) {
  // Both tab windows have the same control id and signal here, so the menu is chosen by current_
  // and not by the sender.
  if (current_ == config_) {
    if (index == 0) {
      // The summary shows the latest configuration.
      config_pages_[0]->ReleaseRows();
      config_pages_[0]->RefreshFromConfig(false);
    }
    SetMenuResource(MenuFor(true, index));
  } else {
    SetMenuResource(MenuFor(false, index));
  }
  UpdateCmdUI();
}

void CMainFrame::OnApplicationChosen(int index) {
  // A QComboBox reports -1 when it is emptied; the chosen application then stays as it is.
  if (index < 0) return;
  application_name_ = selector_->itemText(index);
  for (CAdminFV* page : config_pages_) page->ReleaseRows();
  // The switch has to come between the two loops: rows are given up before the configuration
  // changes, and a refresh done earlier would show the previous application's settings.
  config_->SwitchApplication(application_name_.toStdString());
  for (CAdminFV* page : config_pages_) page->RefreshFromConfig(false);
}

// The indexes are tab positions, so moving a page means changing them here, in the menu tables and
// in OnUpdateCmdUI. Null means that no page owns the command and the frame or the application
// handles it.
CAdminFV* CMainFrame::Receiver(int id) const {
  switch (id) {
    case ID_START_SERVICE:
    case ID_STOP_SERVICE:
    case ID_PAUSE_SERVICE: return logs_pages_[0];
    case ID_CLEAR_SELECTED:
    case ID_CLEAR_ALL:
    case ID_VIEW_RECORD: return logs_pages_[1];
    case ID_CLEAR_ACTIVITY_LOG: return logs_pages_[2];
    case ID_PAGER_NEW:
    case ID_PAGER_MODIFY:
    case ID_PAGER_DELETE: return config_pages_[2];
    case ID_SNMP_NEW:
    case ID_SNMP_MODIFY:
    case ID_SNMP_DELETE: return config_pages_[3];
    case ID_MAIL_ADDRESS:
    case ID_MAIL_ATTACH:
    case ID_MAIL_DETACH:
    case ID_RETURN_RECEIPT: return config_pages_[5];
    default: return nullptr;
  }
}

bool CMainFrame::OnCmdMsg(int id) {
  // The page's answer is final: a false from it is returned as it is, without trying the frame or
  // the application.
  if (CAdminFV* page = Receiver(id)) return page->OnCmdMsg(id);
  switch (id) {
    case ID_WINDOW_LOGS: ShowLogsWindow(); return true;
    case ID_WINDOW_CONFIG: ShowConfigWindow(); return true;
    case ID_VIEW_TOOLBAR: tool_bar()->setVisible(!tool_bar()->isVisible()); RecalcLayout(); return true;
    case ID_VIEW_STATUS_BAR: statusBar()->setVisible(!statusBar()->isVisible()); RecalcLayout(); return true;
    case ID_FILE_PRINT:
      // Always the logs window's page, also while the configuration is shown.
      if (auto* page = qobject_cast<CAdminFV*>(logs_->GetPage(logs_->current()))) page->OnCmdMsg(ID_FILE_PRINT);
      return true;
    case ID_HELP_CONTENTS: {
      // The page's own topic; a page without one gets the default help.
      auto* page = qobject_cast<CAdminFV*>(current_->GetPage(current_->current()));
      if (page == nullptr || !page->OnCmdMsg(ID_PAGE_HELP)) app_.OnHelp();
      return true;
    }
    case ID_HELP_SEARCH: app_.WinHelpSearch(QString()); return true;
    case ID_HELP_USING: app_.WinHelpOnHelp(); return true;
    case ID_FILE_PRINT_SETUP: app_.OnFilePrintSetup(this); return true;
    case ID_APP_EXIT: close(); return true;
    default: return app_.OnCmdMsg(id);
  }
}

bool CMainFrame::OnUpdateCmdUI(fw::CmdUI& ui) {
  switch (ui.id) {
    case ID_WINDOW_LOGS: ui.SetCheck(current_ == logs_); return true;
    case ID_WINDOW_CONFIG: ui.SetCheck(current_ == config_); return true;
    case ID_VIEW_TOOLBAR: ui.SetCheck(tool_bar() && tool_bar()->isVisible()); return true;
    case ID_VIEW_STATUS_BAR: ui.SetCheck(statusBar()->isVisible()); return true;
    case ID_START_SERVICE:
    case ID_STOP_SERVICE:
    case ID_PAUSE_SERVICE:
      // Narrower than the routing in Receiver, which ignores what is on show: these are enabled
      // only with the first logs tab in front. The page is asked about the service's state only
      // then, so it cannot enable them again from behind another tab.
      ui.Enable(current_ == logs_ && logs_->current() == 0);
      if (ui.enabled) logs_pages_[0]->OnUpdateCmdUI(ui);
      return true;
    case ID_RETURN_RECEIPT: config_pages_[5]->OnUpdateCmdUI(ui); return true;
    default: ui.Enable(); return true;
  }
}

void CMainFrame::OnSize(bool minimised, QSize size) {
  // A minimise reported at 520 by 480 is undone, while one at 36 by 36 stays minimised and goes on
  // to the layout. With this as the timer's context, the call is dropped if the window is
  // destroyed first.
  if (minimised && size != kMinimisedIcon) {
    // Deferred: the window system is still finishing the minimise.
    QTimer::singleShot(0, this, [this] { showNormal(); });
    return;
  }
  RecalcLayout();
}

void CMainFrame::OnNcLButtonDblClk() { resize(kWidth, kHeight); }

void CMainFrame::OnNcRButtonDblClk() { setGeometry(0, 0, 640, 480); }

void CMainFrame::changeEvent(QEvent* event) {
  fw::FrameWindow::changeEvent(event);
  // Only state changes go on to OnSize from here, and windowState() already holds the new state
  // when this event arrives.
  if (event->type() != QEvent::WindowStateChange) return;
  // A maximise comes from the window manager, which owns the caption and
  // its buttons on X11: it is left to it. Only double clicks that reach
  // this window (OnNcLButtonDblClk, OnNcRButtonDblClk) act as the caption's.
  OnSize(windowState() & Qt::WindowMinimized, size());
}

}  // namespace wardesk
