/*
 * Maps a tab index to the tab's label or to a newly built page. The constant tables and the
 * switches share the same indices, so adding, removing or moving a tab means changing both
 * together. A case builds the tab's own page; the default falls back to a page made from the table
 * row's label, help topic and print flag.
 */
#include "pages.h"

#include "ids.h"
#include "brdcast.h"
#include "config_summary.h"
#include "email.h"
#include "label_page.h"
#include "pages/activity_log_view.h"
#include "pages/alstatic_wnd.h"
#include "pages/event_dlg.h"
#include "pager.h"
#include "snmp.h"
#include "ttix.h"
#include "wardesk_app.h"

namespace wardesk {

namespace {

struct PageInfo {
  int label;       // string id
  int help_topic;  // answered to the page's help command
  bool printable = false;
};

// Until a page of its own exists, each tab shows its label.
constexpr PageInfo kLogsPages[] = {{IDS_ALERT_SUMMARY, 15, true}, {IDS_EVENT_LOG, 16, true}, {IDS_ACTIVITY_LOG, 17, true}};
// The print flag is left out here, so it keeps its default of false for these tabs.
constexpr PageInfo kConfigPages[] = {{IDS_SUMMARY, 20}, {IDS_BROADCAST, 21},       {IDS_PAGER, 22},
                                     {IDS_SNMP, 27},    {IDS_TROUBLE_TICKET, 30}, {IDS_EMAIL, 31}};

CAdminFV* MakeLabelPage(CWardeskApp& app, const PageInfo& info, QWidget* parent) {
  return new CLabelPage(app, app.resources().String(info.label), info.help_topic, info.printable, parent);
}

}  // namespace

// `index` must be 0 to 2, since the array is read without a range check.
int LogsPageLabel(int index) { return kLogsPages[index].label; }
int ConfigPageLabel(int index) { return kConfigPages[index].label; }

CAdminFV* MakeLogsPage(CWardeskApp& app, int index, QWidget* parent) {
  switch (index) {
    case 0: return new CAlStaticWnd(app, parent);
    case 1: return new CEventDlg(app, parent);
    case 2: return new CActivityLogView(app, parent);
    default: return MakeLabelPage(app, kLogsPages[index], parent);
  }
}

// `index` must be 0 to 5. Index 3, for example, builds CSnmp and matches the IDS_SNMP row of the
// table.
CAdminFV* MakeConfigPage(CWardeskApp& app, int index, QWidget* parent) {
  switch (index) {
    case 0: return new CConfigSummary(app, parent);
    case 1: return new CBrdCast(app, parent);
    case 2: return new CPager(app, parent);
    case 3: return new CSnmp(app, parent);
    case 4: return new CTTix(app, parent);
    case 5: return new CEmail(app, parent);
    default: return MakeLabelPage(app, kConfigPages[index], parent);
  }
}

}  // namespace wardesk
