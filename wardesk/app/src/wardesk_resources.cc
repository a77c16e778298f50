/*
 * Fills the program's resource table, in which everything is found by id. LoadWardeskResources is
 * the way in: it enters strings, menus, accelerators, the tool bar, pictures and dialogs, then
 * passes the same table to the loaders of the page groups. The menus come from PageMenu, which
 * builds the shared popups and leaves the pages to differ in their operations, print items and two
 * help labels. A command is tied together by its id alone: the same id stands in the menu, the
 * tool bar, the accelerators and the prompt strings.
 */
#include "wardesk_resources.h"

#include "email_resources.h"
#include "ids.h"
#include "pages/logs_resources.h"
#include "pictures.h"
#include "recipient_resources.h"
#include "server_login_resources.h"
#include "ttix_resources.h"

namespace wardesk {

namespace {

using fw::ControlKind;
using fw::MenuItem;

MenuItem Cmd(const char* text, int id) { return MenuItem::Command(text, id); }
MenuItem Sep() { return MenuItem::Separator(); }

// The popups every menu shares; `ops` is the page's operations popup (or
// none), `print` puts the print items at the start of File.
fw::Menu PageMenu(bool print, std::vector<MenuItem> ops, const char* search = "&Search...",
                  const char* contents = "&Contents") {
  // File is put together first because its start depends on `print`: with it the popup holds
  // Print, Print Setup, a separator and Exit, without it just Exit.
  std::vector<MenuItem> file;
  if (print) {
    // The text after the tab character only shows the shortcut; the key itself works through the
    // accelerator table entered in LoadWardeskResources.
    file = {Cmd("&Print...\tCtrl+P", ID_FILE_PRINT), Cmd("P&rint Setup...", ID_FILE_PRINT_SETUP), Sep()};
  }
  file.push_back(Cmd("E&xit", ID_APP_EXIT));
  fw::Menu menu{MenuItem::Popup("&File", file)};
  // Only the first element is used, so a page must put all its operations into one popup. With an
  // empty list View follows File directly.
  if (!ops.empty()) menu.push_back(ops.front());
  menu.push_back(MenuItem::Popup("&View", {Cmd("&Toolbar", ID_VIEW_TOOLBAR), Cmd("&Status Bar", ID_VIEW_STATUS_BAR)}));
  menu.push_back(MenuItem::Popup("&Windows", {Cmd("&Event and Activity Logs", ID_WINDOW_LOGS),
                                               Cmd("Application &Configuration", ID_WINDOW_CONFIG)}));
  // `contents` and `search` change the labels only; the command ids stay the same, so one handler
  // for each serves every page.
  menu.push_back(MenuItem::Popup("&Help", {Cmd(contents, ID_HELP_CONTENTS), Cmd(search, ID_HELP_SEARCH),
                                            Cmd("&Using Help", ID_HELP_USING), Sep(),
                                            Cmd("&About Rozor Irododo...", ID_APP_ABOUT)}));
  return menu;
}

void AddMenus(fw::Resources& r) {
  r.AddMenu(IDR_MENU_STATUS,
            PageMenu(false, {MenuItem::Popup("&Operations", {Cmd("Start Service", ID_START_SERVICE),
                                                             Cmd("Stop Service", ID_STOP_SERVICE),
                                                             Cmd("Pause Service", ID_PAUSE_SERVICE)})}));
  r.AddMenu(IDR_MENU_EVENTS,
            PageMenu(true, {MenuItem::Popup("&Operations", {Cmd("Clear &All Scan Records", ID_CLEAR_ALL),
                                                            Cmd("&Clear Selected Scan Records", ID_CLEAR_SELECTED),
                                                            Cmd("&View Scan Record", ID_VIEW_RECORD)})}));
  r.AddMenu(IDR_MENU_ACTIVITY,
            PageMenu(true, {MenuItem::Popup("&Operations", {Cmd("Clear Activity &Log", ID_CLEAR_ACTIVITY_LOG)})}));
  // No operations here: the menu is File with Exit, then View, Windows and Help.
  r.AddMenu(IDR_MENU_CONFIG, PageMenu(false, {}));
  // The last argument replaces the default search label by one without an access key.
  r.AddMenu(IDR_MENU_PAGER,
            PageMenu(false,
                     {MenuItem::Popup("&Operation", {Cmd("&New", ID_PAGER_NEW), Cmd("&Modify", ID_PAGER_MODIFY),
                                                     Cmd("&Delete", ID_PAGER_DELETE)})},
                     "Search..."));
  r.AddMenu(IDR_MENU_SNMP,
            PageMenu(false, {MenuItem::Popup("&Operation", {Cmd("&New", ID_SNMP_NEW), Cmd("&Modify", ID_SNMP_MODIFY),
                                                            Cmd("&Delete", ID_SNMP_DELETE)})}));
  r.AddMenu(IDR_MENU_TICKET, PageMenu(false, {}));
  // The search label equals the default but has to be written out, since C++ lets arguments be
  // left off only from the end and this menu changes the last one, the contents label.
  r.AddMenu(IDR_MENU_EMAIL,
            PageMenu(false,
                     {MenuItem::Popup("&Operation", {Cmd("&Return Receipt", ID_RETURN_RECEIPT), Sep(),
                                                     Cmd("&Address", ID_MAIL_ADDRESS), Sep(),
                                                     Cmd("A&ttach ", ID_MAIL_ATTACH),
                                                     Cmd("&Dettach", ID_MAIL_DETACH)})},
                     "&Search...", "&Help"));
}

void AddStrings(fw::Resources& r) {
  // One table holds both plain strings and prompts. A prompt is filed under the id of its command
  // or control, so a new command needs its entry here under the same id as in the menu. An entry
  // without a line break, such as "Clear a log", has no tooltip part.
  const std::pair<int, const char*> strings[] = {
      {IDS_TITLE, "WARDESK Windows Application"},
      {IDS_IDLE, "Ready"},
      {IDS_FRAME_TITLE, "Rozor Irododo"},
      {IDS_INDICATOR_CAPS, "CAP"},
      {IDS_INDICATOR_NUM, "NUM"},
      {IDS_INDICATOR_SCRL, "SCRL"},
      {IDS_ALERT_SUMMARY, "Alert Summary"},
      {IDS_EVENT_LOG, "Event Log"},
      {IDS_ACTIVITY_LOG, "Activity Log"},
      {IDS_SUMMARY, "Summary"},
      {IDS_BROADCAST, "Broadcast"},
      {IDS_PAGER, "Pager"},
      {IDS_SNMP, "SNMP"},
      {IDS_TROUBLE_TICKET, "Trouble Ticket"},
      {IDS_EMAIL, "Email"},
      // Prompts: the status-bar text, then after the line break the tooltip.
      {ID_START_SERVICE, "Run service\nRun service"},
      {ID_CLEAR_SELECTED, "Clear a log"},
      {ID_PAUSE_SERVICE, "Pause service\nPause service"},
      {ID_STOP_SERVICE, "Stop Service\nStop Service"},
      {ID_SNMP_NEW, "New a recipient"},
      {ID_SNMP_MODIFY, "Modify the recipient"},
      {ID_SNMP_DELETE, "Delete a recipient"},
      {ID_MAIL_ATTACH, "Attach a file "},
      {ID_MAIL_DETACH, "Dettach a file"},
      {ID_CLEAR_ALL, "Clear All Log"},
      {ID_VIEW_RECORD, "See the detail of Event Log"},
      {ID_MAIL_ADDRESS, "Browse list of mail recipient"},
      {ID_WINDOW_CONFIG, "Configure ALERT\nConfigure ALERT"},
      {ID_WINDOW_LOGS, "Show activity and Event logs\nShow activity and event logs"},
      {ID_PAGER_NEW, "New a pager"},
      {ID_PAGER_MODIFY, "Modify the pager"},
      {ID_PAGER_DELETE, "Delete a pager"},
      {ID_RETURN_RECEIPT, "Return Receive"},
      {ID_CLEAR_ACTIVITY_LOG, "Clear Activity Log"},
      {ID_FILE_PRINT_SETUP, "Change the printer and printing options"},
      {ID_FILE_PRINT, "Print the active document"},
      {ID_APP_ABOUT, "Display program information, version number and copyright\nAbout Alert"},
      {ID_APP_EXIT, "Quit the application; prompts to save documents"},
      {ID_VIEW_TOOLBAR, "Show or hide the toolbar"},
      {ID_VIEW_STATUS_BAR, "Show or hide the status bar"},
      {IDC_APP_SELECTOR, "Select Application\nSelect Application"},
  };
  for (const auto& [id, text] : strings) r.AddString(id, text);
}

// The picture button of the start-up picture and the About box; the
// dialog centres it.
fw::ControlTemplate PictureButton(int top) {
  // The button is 8 larger than the picture each way. With a picture of 100 by 50 it would be 108
  // by 58, starting at `top`.
  const QSize picture = kSplashSize;
  return {ControlKind::kPictureButton, IDC_PICTURE, IDB_SPLASH,
          QRect(0, top, picture.width() + 8, picture.height() + 8), true};
}

void AddDialogs(fw::Resources& r) {
  // The button starts at 0 and adds 8 to the picture's height, so a picture up to 368 high fits
  // the 376 of this dialog.
  r.AddDialog({IDD_SPLASH, "", QSize(600, 376), true, {PictureButton(0)}});
  // The picture button starts at 4 and OK at 382, so the two stay apart while 4 + height + 8 is at
  // most 382, that is, for a picture up to 370 high. OK is centred: 260 + 80 + 260 = 600. A larger
  // kSplashSize means new numbers in both templates.
  r.AddDialog({IDD_ABOUT, "Zaror uzu Zaderur EZ v1.0", QSize(600, 420), false,
               {PictureButton(4), {ControlKind::kDefButton, 1, "OK", QRect(260, 382, 80, 26)}}});
}

}  // namespace

// The application's constructor calls this before InitInstance asks for icons, accelerators or
// dialogs, which must find their entries here.
void LoadWardeskResources(fw::Resources& r) {
  AddStrings(r);
  AddMenus(r);
  // One accelerator table serves all pages, so Ctrl+P is entered although only the event and
  // activity menus have a Print item. F1 opens the contents without being named in the menu text.
  r.AddAccelerators(IDR_ACCELERATORS, {{QKeySequence(Qt::CTRL | Qt::Key_P), ID_FILE_PRINT},
                                       {QKeySequence(Qt::Key_F1), ID_HELP_CONTENTS}});
  // The zeros part the buttons into three groups: the two windows, the three service commands and
  // About. The picture is named by id only and entered just below under that id.
  r.AddToolBar(IDR_TOOLBAR, {IDB_TOOLBAR, QSize(24, 24), QSize(36, 32), 40,
                             {ID_WINDOW_LOGS, ID_WINDOW_CONFIG, 0, ID_START_SERVICE, ID_STOP_SERVICE,
                              ID_PAUSE_SERVICE, 0, ID_APP_ABOUT}});
  r.AddBitmap(IDB_TOOLBAR, ToolBarPictures());
  r.AddBitmap(IDB_SELECTOR_BACKGROUND, SelectorBackground());
  r.AddBitmap(IDB_SPLASH, SplashPicture());
  r.AddIcon(IDI_PROGRAM, ProgramIcon());
  r.AddIcon(IDI_APPLICATION_ENTRY, ApplicationEntryIcon());
  AddDialogs(r);
  // These loaders write into the same table, so their ids must not repeat one used above for the
  // same kind of resource.
  LoadLogsPagesResources(r);
  AddRecipientResources(r);
  AddServerLoginResources(r);
  AddEmailResources(r);
  AddTicketResources(r);
}

}  // namespace wardesk
