// The program's resources by id, as a resource script would give them:
// strings, menus, accelerator tables, dialog templates, tool bars, bitmaps
// and icons.
#pragma once

#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QRect>
#include <QString>

#include <map>
#include <vector>

namespace fw {

// One item of a menu: a command, a separator, or a popup with items.
struct MenuItem {
  QString text;
  int id = 0;  // the command; 0 for separators and popups
  std::vector<MenuItem> items;
  bool separator = false;

  static MenuItem Command(const QString& text, int id) { return {text, id, {}, false}; }
  static MenuItem Separator() { return {QString(), 0, {}, true}; }
  static MenuItem Popup(const QString& text, std::vector<MenuItem> items) {
    return {text, 0, std::move(items), false};
  }
  bool popup() const { return !separator && id == 0; }
};
using Menu = std::vector<MenuItem>;  // the popups of a menu bar, left to right

struct Accelerator {
  QKeySequence key;
  int command;
};

enum class ControlKind {
  kStatic,     // text
  kPicture,    // a bitmap; `text` names the bitmap resource
  kButton,
  kDefButton,
  kPictureButton,  // a button showing the bitmap that `text` names
  kCheckBox,
  kGroupBox,
  kEdit,
  kReadOnlyEdit,
  kMultiLineEdit,
  kListBox,
  kComboBox,   // drop-down list
  kSimpleComboBox,  // an edit and its list, always shown
  kCustom,     // a registered window class, `class_name`
  kRadioButton,  // automatic: one of the radio buttons of a parent is chosen
};

// One control of a dialog template; its rectangle is in pixels of the
// dialog's client area.
struct ControlTemplate {
  ControlKind kind;
  int id;
  QString text;
  QRect rect;
  bool disabled = false;
  QString class_name;
};

struct DialogTemplate {
  int id = 0;
  QString caption;      // empty: no caption bar
  QSize size;           // client size in pixels
  bool thin_border = false;  // a pop-up with a thin border and no caption
  std::vector<ControlTemplate> controls;
};

// Commands of a tool bar's buttons in order, 0 for a separator, and the
// bitmap strip that holds one picture per button.
struct ToolBarTemplate {
  int bitmap = 0;
  QSize image;
  QSize button;
  int height = 0;
  std::vector<int> commands;
};

class Resources {
 public:
  void AddString(int id, const QString& text) { strings_[id] = text; }
  // The string, or an empty one when the table has none.
  QString String(int id) const;

  void AddMenu(int id, Menu menu) { menus_[id] = std::move(menu); }
  const Menu* FindMenu(int id) const;

  void AddAccelerators(int id, std::vector<Accelerator> table) { accelerators_[id] = std::move(table); }
  const std::vector<Accelerator>* FindAccelerators(int id) const;

  void AddDialog(DialogTemplate dialog) { dialogs_[dialog.id] = std::move(dialog); }
  const DialogTemplate* FindDialog(int id) const;

  void AddToolBar(int id, ToolBarTemplate bar) { toolbars_[id] = std::move(bar); }
  const ToolBarTemplate* FindToolBar(int id) const;

  // Bitmaps by number or by name ("SPLASH_16U"); a missing one is null.
  void AddBitmap(int id, QImage image) { bitmaps_[QString::number(id)] = std::move(image); }
  void AddBitmap(const QString& name, QImage image) { bitmaps_[name] = std::move(image); }
  QImage Bitmap(int id) const { return Bitmap(QString::number(id)); }
  QImage Bitmap(const QString& name) const;

  void AddIcon(int id, QIcon icon) { icons_[id] = std::move(icon); }
  QIcon Icon(int id) const;

 private:
  std::map<int, QString> strings_;
  std::map<int, Menu> menus_;
  std::map<int, std::vector<Accelerator>> accelerators_;
  std::map<int, DialogTemplate> dialogs_;
  std::map<int, ToolBarTemplate> toolbars_;
  std::map<QString, QImage> bitmaps_;
  std::map<int, QIcon> icons_;
};

// The status-bar text and tooltip of a command: its string, split at the
// line break ("Run service\nRun service").
QString PromptText(const Resources& resources, int id);
QString TooltipText(const Resources& resources, int id);

}  // namespace fw
