// Resource and command ids of the manager.
#pragma once

namespace wardesk {

// Commands.
inline constexpr int ID_START_SERVICE = 105;
inline constexpr int ID_CLEAR_SELECTED = 106;
inline constexpr int ID_PAUSE_SERVICE = 107;
inline constexpr int ID_STOP_SERVICE = 108;
inline constexpr int ID_SNMP_NEW = 157;
inline constexpr int ID_SNMP_MODIFY = 168;
inline constexpr int ID_SNMP_DELETE = 170;
inline constexpr int ID_MAIL_ATTACH = 184;
inline constexpr int ID_MAIL_DETACH = 197;
inline constexpr int ID_CLEAR_ALL = 228;
inline constexpr int ID_VIEW_RECORD = 229;
inline constexpr int ID_PAGE_HELP = 232;
// Serves as a command and as a control id, like ID_MAIL_ATTACH and ID_MAIL_DETACH: the page
// template gives it to the Address button, and CEmail finds the button by it.
inline constexpr int ID_MAIL_ADDRESS = 245;
inline constexpr int ID_WINDOW_CONFIG = 32768;
inline constexpr int ID_WINDOW_LOGS = 32769;
inline constexpr int ID_PAGER_NEW = 32794;
inline constexpr int ID_PAGER_MODIFY = 32795;
inline constexpr int ID_PAGER_DELETE = 32796;
// The command that flips the receipt box; the box itself has the id IDC_EM_RECEIPT, 203, and the
// two have separate handlers.
inline constexpr int ID_RETURN_RECEIPT = 32799;
inline constexpr int ID_CLEAR_ACTIVITY_LOG = 32801;
inline constexpr int ID_HELP_SEARCH = 32802;
inline constexpr int ID_HELP_USING = 32803;
inline constexpr int ID_FILE_PRINT_SETUP = 57606;
inline constexpr int ID_FILE_PRINT = 57607;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_HELP_CONTENTS = 57669;
inline constexpr int ID_VIEW_TOOLBAR = 59392;
inline constexpr int ID_VIEW_STATUS_BAR = 59393;
inline constexpr int IDC_APP_SELECTOR = 61244;

// Strings.
inline constexpr int IDS_TITLE = 57344;
inline constexpr int IDS_IDLE = 57345;
inline constexpr int IDS_INDICATOR_CAPS = 59136;
inline constexpr int IDS_INDICATOR_NUM = 59137;
inline constexpr int IDS_INDICATOR_SCRL = 59138;
inline constexpr int IDS_FRAME_TITLE = 61243;
inline constexpr int IDS_ALERT_SUMMARY = 61264;
inline constexpr int IDS_EVENT_LOG = 61207;
inline constexpr int IDS_ACTIVITY_LOG = 61206;
inline constexpr int IDS_SUMMARY = 61274;
// The five page names are not numbered in section order, so an id cannot be worked out from the
// section number: 61209 + 1 gives broadcast, but 61209 + 2 gives SNMP, not the pager.
inline constexpr int IDS_BROADCAST = 61210;
inline constexpr int IDS_PAGER = 61209;
inline constexpr int IDS_SNMP = 61211;
inline constexpr int IDS_TROUBLE_TICKET = 61212;
inline constexpr int IDS_EMAIL = 61208;

// Menus, tool bar, accelerators, dialogs, pictures.
inline constexpr int IDR_MENU_STATUS = 3;
inline constexpr int IDR_MENU_CONFIG = 4;
inline constexpr int IDR_MENU_PAGER = 5;
inline constexpr int IDR_MENU_TICKET = 6;
inline constexpr int IDR_MENU_EMAIL = 7;
inline constexpr int IDR_MENU_ACTIVITY = 8;
inline constexpr int IDR_MENU_SNMP = 9;
inline constexpr int IDR_MENU_EVENTS = 10;
// The number 2 is used four times here, for tool bar, accelerators, bitmap and icon; Windows tells
// resources apart by kind as well as by number.
inline constexpr int IDR_TOOLBAR = 2;
inline constexpr int IDR_ACCELERATORS = 2;
inline constexpr int IDB_TOOLBAR = 2;
inline constexpr int IDI_PROGRAM = 2;
inline constexpr int IDB_SELECTOR_BACKGROUND = 118;
inline constexpr int IDI_APPLICATION_ENTRY = 119;
// The one id here that is a string, so it does not fit where an int is expected.
inline constexpr const char* IDB_SPLASH = "SPLASH_16U";
// email_ids.h holds further dialog ids, 113, 133 and 171, so a new number has to be checked
// against both headers.
inline constexpr int IDD_ABOUT = 100;
inline constexpr int IDD_SPLASH = 134;
inline constexpr int IDC_PICTURE = 272;

}  // namespace wardesk
