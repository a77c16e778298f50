// The controls of a dialog template, made as Qt widgets with their ids.
#pragma once

#include <QWidget>

#include <functional>
#include <map>

#include "framework/resources.h"

namespace fw {

class WinApp;

// The id of a control made from a template, or 0.
int ControlId(const QWidget* control);

// Makes every control of `dialog` as a child of `parent`. Buttons and
// check boxes call `on_command` with their id when clicked, as their
// WM_COMMAND would reach the dialog. Returns the controls by id.
std::map<int, QWidget*> BuildControls(QWidget* parent, const DialogTemplate& dialog, const WinApp& app,
                                      const std::function<void(int)>& on_command);

}  // namespace fw
