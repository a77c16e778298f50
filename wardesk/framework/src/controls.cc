/*
 * Turns the entries of a dialog template into child widgets and lets their clicks come back as
 * command ids. BuildControls walks the entries in order, Make picks a widget by kind, and
 * BuildControls then applies what the kinds share: id, name, rectangle, enabling and visibility.
 * The id is also kept on the widget as a property, which ControlId reads back without the map. The
 * returned map holds plain pointers and owns nothing.
 */
#include "framework/controls.h"
#include "framework/simple_combo_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "framework/win_app.h"

namespace fw {

namespace {

constexpr const char* kIdProperty = "controlId";

QWidget* Make(QWidget* parent, const ControlTemplate& c, const WinApp& app,
              const std::function<void(int)>& on_command) {
  // Both captures are copies, because the connections below keep this lambda after the caller's
  // function object and the template entry may be gone. With an empty on_command a click does
  // nothing.
  auto command = [on_command, id = c.id] {
    if (on_command) on_command(id);
  };
  switch (c.kind) {
    case ControlKind::kStatic: return new QLabel(c.text, parent);
    case ControlKind::kPicture: {
      auto* label = new QLabel(parent);
      label->setPixmap(QPixmap::fromImage(app.resources().Bitmap(c.text)));
      return label;
    }
    case ControlKind::kButton:
    case ControlKind::kDefButton: {
      auto* button = new QPushButton(c.text, parent);
      button->setDefault(c.kind == ControlKind::kDefButton);
      // Qt makes a push button in a QDialog auto-default, so it would take over Enter on getting
      // the focus; with this off the template's default button keeps it.
      button->setAutoDefault(false);
      QObject::connect(button, &QPushButton::clicked, button, command);
      return button;
    }
    case ControlKind::kPictureButton: {
      auto* button = new QPushButton(parent);
      QPixmap picture = QPixmap::fromImage(app.resources().Bitmap(c.text));
      QIcon icon(picture);
      icon.addPixmap(picture, QIcon::Disabled);  // a disabled picture button still shows its picture
      button->setIcon(icon);
      button->setIconSize(picture.size());
      button->setFlat(false);
      QObject::connect(button, &QPushButton::clicked, button, command);
      return button;
    }
    case ControlKind::kCheckBox: {
      auto* box = new QCheckBox(c.text, parent);
      // Unlike toggled, clicked is not emitted by setChecked, so code that sets the box sends no
      // command.
      QObject::connect(box, &QCheckBox::clicked, box, command);
      return box;
    }
    case ControlKind::kRadioButton: {
      auto* radio = new QRadioButton(c.text, parent);
      QObject::connect(radio, &QRadioButton::clicked, radio, command);
      return radio;
    }
    case ControlKind::kGroupBox: return new QGroupBox(c.text, parent);
    case ControlKind::kEdit:
    case ControlKind::kReadOnlyEdit: {
      auto* edit = new QLineEdit(c.text, parent);
      edit->setReadOnly(c.kind == ControlKind::kReadOnlyEdit);
      return edit;
    }
    case ControlKind::kMultiLineEdit: return new QPlainTextEdit(c.text, parent);
    case ControlKind::kListBox: return new QListWidget(parent);
    case ControlKind::kComboBox: return new QComboBox(parent);
    case ControlKind::kSimpleComboBox: return new SimpleComboBox(parent);
    case ControlKind::kCustom: {
      const ControlFactory* factory = app.FindControlClass(c.class_name);
      return factory ? (*factory)(parent, c) : nullptr;
    }
  }
  return nullptr;
}

}  // namespace

int ControlId(const QWidget* control) {
  return control ? control->property(kIdProperty).toInt() : 0;
}

std::map<int, QWidget*> BuildControls(QWidget* parent, const DialogTemplate& dialog, const WinApp& app,
                                      const std::function<void(int)>& on_command) {
  std::map<int, QWidget*> made;
  for (const ControlTemplate& c : dialog.controls) {
    QWidget* control = Make(parent, c, app, on_command);
    if (control == nullptr) continue;  // an unregistered class: CreateWindow fails for it
    control->setProperty(kIdProperty, c.id);
    control->setObjectName(QString("control%1").arg(c.id));
    control->setGeometry(c.rect);
    control->setEnabled(!c.disabled);
    control->show();
    // Controls with id 0 or -1 are shown but cannot be looked up. If two entries share another id,
    // say 100, both are made and the map keeps the later one.
    if (c.id != 0 && c.id != -1) made[c.id] = control;
  }
  return made;
}

}  // namespace fw
