// The pages of the two tab windows, in tab order.
#pragma once

#include "admin_fv.h"

namespace wardesk {

class CWardeskApp;

// The string ids of the tab labels.
int LogsPageLabel(int index);
int ConfigPageLabel(int index);

// The page of tab `index`, a child of `parent`.
CAdminFV* MakeLogsPage(CWardeskApp& app, int index, QWidget* parent);
CAdminFV* MakeConfigPage(CWardeskApp& app, int index, QWidget* parent);

}  // namespace wardesk
