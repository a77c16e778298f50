// The frame window: menu bar from a menu resource, tool bar, status bar
// with prompts and indicators, accelerators, and the routing of every
// command chosen there to OnCmdMsg.
#pragma once

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QStringList>
#include <QToolBar>

#include <functional>
#include <utility>
#include <vector>

#include "framework/command_target.h"
#include "framework/resources.h"

namespace fw {

class WinApp;

class FrameWindow : public QMainWindow, public CommandTarget {
  Q_OBJECT

 public:
  explicit FrameWindow(WinApp& app, QWidget* parent = nullptr);

  // Replaces the menu bar with menu resource `id`.
  void SetMenuResource(int id);
  int menu_resource() const { return menu_id_; }

  // The tool bar of resource `id` along the top: one button per command,
  // its picture cut from the bar's bitmap strip, its tooltip and prompt
  // from the string of the command.
  QToolBar* CreateToolBar(int id);
  QToolBar* tool_bar() const { return tool_bar_; }

  // The status bar: the message pane (the prompt of the command under the
  // mouse, else the idle text) and the indicators after it. Indicator i
  // shows its text while lock key i (Caps, Num, Scroll Lock) is on.
  void CreateStatusBar(const QStringList& indicators);
  // Where the lock keys' state comes from (the X server's indicators
  // unless a test gives another); the panes follow it at every key, at
  // every activation of the window and at every update of the commands.
  void SetLockKeySource(std::function<unsigned()> source);
  void UpdateIndicators();
  QString StatusText() const;

  // The accelerator table `id`: each key sends its command.
  void LoadAccelTable(int id);

  // Carries out command `id` as a menu item, tool button or accelerator
  // does, then brings the enabling up to date.
  void SendCommand(int id);
  // Asks the update handlers of every command on the menu bar and tool bar.
  void UpdateCmdUI();
  // The state a command would be shown in now.
  CmdUI QueryCmdUI(int id);

  // The menu bar's and the tool bar's actions of a command (null if none).
  QAction* MenuAction(int id) const;
  QAction* ToolBarAction(int id) const;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  WinApp& app() const { return app_; }

 private:
  void AddItems(QMenu* menu, const std::vector<MenuItem>& items);
  void Apply(QAction* action);

  WinApp& app_;
  int menu_id_ = 0;
  QToolBar* tool_bar_ = nullptr;
  QLabel* idle_ = nullptr;
  std::vector<std::pair<QLabel*, QString>> indicators_;
  std::function<unsigned()> lock_keys_;
  std::vector<QMenu*> menus_;
  std::vector<QAction*> menu_actions_;
  std::vector<QAction*> bar_actions_;
};

}  // namespace fw
