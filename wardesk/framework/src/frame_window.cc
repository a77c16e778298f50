/*
 * Builds the frame's bars and accelerators from resources and leads what the user picks there into
 * one command path. Actions carry their command id as a property; triggering one calls
 * SendCommand, which runs OnCmdMsg and then refreshes the bars through UpdateCmdUI. Enabling and
 * check marks come from QueryCmdUI, which asks OnUpdateCmdUI. The refresh walks menu_actions_ and
 * bar_actions_, so these lists must not keep actions that have been deleted.
 */
#include "framework/frame_window.h"

#include <QApplication>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolButton>

#include "framework/lock_keys.h"
#include "framework/resources.h"
#include "framework/win_app.h"

namespace fw {

namespace {
constexpr const char* kCommandProperty = "commandId";

// Gives 0 for an action without the property, such as a separator or the entry of a submenu.
int CommandOf(const QAction* action) { return action->property(kCommandProperty).toInt(); }
}  // namespace

FrameWindow::FrameWindow(WinApp& app, QWidget* parent)
    : QMainWindow(parent), app_(app), lock_keys_(LockKeysFromDisplay) {}

void FrameWindow::SetMenuResource(int id) {
  const Menu* menu = app_.resources().FindMenu(id);
  if (menu == nullptr) return;
  menu_id_ = id;
  menuBar()->clear();
  // Later: the change may come from an item of one of these menus.
  for (QMenu* old : menus_) old->deleteLater();
  // The old actions die with their menus once the event loop runs, so both lists are emptied now:
  // a SendCommand still in progress calls UpdateCmdUI next and must find only the new actions.
  menus_.clear();
  menu_actions_.clear();
  AddItems(nullptr, *menu);
}

// A null `menu` stands for the menu bar itself, where separators are dropped. Popups recurse, and
// only top-level ones go into menus_, since a submenu is a child of its parent menu and is deleted
// with it.
void FrameWindow::AddItems(QMenu* menu, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    if (item.separator) {
      if (menu) menu->addSeparator();
      continue;
    }
    if (item.popup()) {
      QMenu* popup = menu ? menu->addMenu(item.text) : menuBar()->addMenu(item.text);
      if (menu == nullptr) menus_.push_back(popup);
      // As WM_INITMENUPOPUP: the items are brought up to date when it opens.
      connect(popup, &QMenu::aboutToShow, this, [this, popup] {
        for (QAction* a : popup->actions()) {
          if (CommandOf(a) != 0) Apply(a);
        }
      });
      AddItems(popup, item.items);
      continue;
    }
    QAction* action = menu ? menu->addAction(item.text) : menuBar()->addAction(item.text);
    action->setProperty(kCommandProperty, item.id);
    action->setStatusTip(PromptText(app_.resources(), item.id));
    connect(action, &QAction::triggered, this, [this, id = item.id] { SendCommand(id); });
    menu_actions_.push_back(action);
  }
}

QToolBar* FrameWindow::CreateToolBar(int id) {
  const ToolBarTemplate* bar = app_.resources().FindToolBar(id);
  if (bar == nullptr) return nullptr;
  tool_bar_ = new QToolBar(this);
  tool_bar_->setObjectName("ToolBar");
  tool_bar_->setMovable(false);
  tool_bar_->setFloatable(false);
  tool_bar_->setIconSize(bar->image);
  tool_bar_->setFixedHeight(bar->height);
  const QImage strip = app_.resources().Bitmap(bar->bitmap);
  int picture = 0;
  for (int command : bar->commands) {
    if (command == 0) {
      tool_bar_->addSeparator();
      continue;
    }
    // Separators take no picture, so the index counts buttons only: with commands {5, 0, 6} and
    // pictures 16 wide, command 6 is cut from x = 16, not 32.
    QImage image = strip.copy(picture++ * bar->image.width(), 0, bar->image.width(), bar->image.height());
    QAction* action = tool_bar_->addAction(QIcon(QPixmap::fromImage(image)), QString());
    action->setProperty(kCommandProperty, command);
    action->setToolTip(TooltipText(app_.resources(), command));
    action->setStatusTip(PromptText(app_.resources(), command));
    if (auto* button = qobject_cast<QToolButton*>(tool_bar_->widgetForAction(action))) {
      button->setFixedSize(bar->button);
    }
    connect(action, &QAction::triggered, this, [this, command] { SendCommand(command); });
    bar_actions_.push_back(action);
  }
  addToolBar(Qt::TopToolBarArea, tool_bar_);
  return tool_bar_;
}

void FrameWindow::CreateStatusBar(const QStringList& indicators) {
  // As an ordinary status bar widget this label is covered while a temporary message shows and
  // reappears when it is cleared; the permanent panes added below stay visible.
  idle_ = new QLabel(app_.resources().String(WinApp::kIdleMessageString));
  statusBar()->addWidget(idle_, 1);
  for (const QString& text : indicators) {
    auto* pane = new QLabel(text);
    pane->setFrameShape(QFrame::Panel);
    pane->setFrameShadow(QFrame::Sunken);
    pane->setAlignment(Qt::AlignCenter);
    pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(text) + 10);
    statusBar()->addPermanentWidget(pane);
    indicators_.emplace_back(pane, text);
  }
  // A lock key may be pressed in any window of the program.
  qApp->installEventFilter(this);
  UpdateIndicators();
}

void FrameWindow::SetLockKeySource(std::function<unsigned()> source) {
  lock_keys_ = std::move(source);
  UpdateIndicators();
}

void FrameWindow::UpdateIndicators() {
  const unsigned on = lock_keys_ ? lock_keys_() : 0;
  for (std::size_t i = 0; i < indicators_.size(); ++i) {
    // Bit i belongs to pane i: a value of 5 lights panes 0 and 2. Panes from the fourth on have no
    // lock key and stay blank.
    const bool lit = i < 3 && (on & (1u << i)) != 0;
    // The pane keeps its width; only its text comes and goes.
    indicators_[i].first->setText(lit ? indicators_[i].second : QString());
  }
}

bool FrameWindow::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ApplicationActivate:
      // After the window system has handled the key: its new state.
      if (!indicators_.empty()) QMetaObject::invokeMethod(this, &FrameWindow::UpdateIndicators, Qt::QueuedConnection);
      break;
    default: break;
  }
  return QMainWindow::eventFilter(watched, event);
}

QString FrameWindow::StatusText() const {
  QString message = statusBar()->currentMessage();
  return !message.isEmpty() ? message : idle_ ? idle_->text() : QString();
}

// The shortcuts are children of the frame and stay, so loading a second table adds to the first. A
// key present twice becomes ambiguous in Qt, and `activated` is then not emitted.
void FrameWindow::LoadAccelTable(int id) {
  const std::vector<Accelerator>* table = app_.resources().FindAccelerators(id);
  if (table == nullptr) return;
  for (const Accelerator& a : *table) {
    auto* shortcut = new QShortcut(a.key, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, command = a.command] {
      // An accelerator of a disabled command does nothing, as on Windows.
      if (QueryCmdUI(command).enabled) SendCommand(command);
    });
  }
}

// Does not check whether the command is enabled: disabled actions do not trigger, and accelerators
// ask QueryCmdUI first. The frame must outlive the handler, as the refresh uses its members.
void FrameWindow::SendCommand(int id) {
  OnCmdMsg(id);
  UpdateCmdUI();
}

CmdUI FrameWindow::QueryCmdUI(int id) {
  CmdUI ui;
  ui.id = id;
  OnUpdateCmdUI(ui);
  return ui;
}

void FrameWindow::Apply(QAction* action) {
  CmdUI ui = QueryCmdUI(CommandOf(action));
  action->setEnabled(ui.enabled);
  // An action becomes checkable when first checked and stays so, which leaves plain commands
  // without a check box. A click on a checkable action also toggles it in Qt; setChecked puts back
  // the state the handlers report, and emits no `triggered` that would send the command again.
  action->setCheckable(ui.checked || action->isCheckable());
  action->setChecked(ui.checked);
}

// Update handlers run inside these loops, so they must not replace the menu or add tool bar
// buttons.
void FrameWindow::UpdateCmdUI() {
  for (QAction* a : menu_actions_) Apply(a);
  for (QAction* a : bar_actions_) Apply(a);
  UpdateIndicators();
}

// If a command appears in several menus, the first one added is returned.
QAction* FrameWindow::MenuAction(int id) const {
  for (QAction* a : menu_actions_) {
    if (CommandOf(a) == id) return a;
  }
  return nullptr;
}

QAction* FrameWindow::ToolBarAction(int id) const {
  for (QAction* a : bar_actions_) {
    if (CommandOf(a) == id) return a;
  }
  return nullptr;
}

bool FrameWindow::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip && static_cast<QStatusTipEvent*>(event)->tip().isEmpty()) {
    statusBar()->clearMessage();  // back to the idle text
    return true;
  }
  return QMainWindow::event(event);
}

}  // namespace fw
