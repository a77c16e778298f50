// The manager's resources: strings, menus, tool bar, accelerators, dialog
// templates and pictures, entered into the program's table.
#pragma once

#include "framework/resources.h"

namespace wardesk {

void LoadWardeskResources(fw::Resources& resources);

}  // namespace wardesk
