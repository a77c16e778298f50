// Resource and control ids of the three logs pages.
#pragma once

namespace wardesk {

// Dialog templates.
inline constexpr int IDD_ALERT_SUMMARY = 106;
inline constexpr int IDD_EVENT_LOG = 136;
inline constexpr int IDD_VIEW_EVENT_FILE = 138;

// Status page controls.
inline constexpr int IDC_CRITICAL_PICTURE = 205;
inline constexpr int IDC_WARNING_PICTURE = 206;
inline constexpr int IDC_INFORMATION_PICTURE = 207;
inline constexpr int IDC_CRITICAL_COUNT = 208;
inline constexpr int IDC_WARNING_COUNT = 113;
inline constexpr int IDC_INFORMATION_COUNT = 114;
inline constexpr int IDC_SERVICE_STATUS = 104;

// Event page controls (the buttons carry the command ids 106, 228, 229).
inline constexpr int IDC_EVENT_PLACEHOLDER = 227;
inline constexpr int IDC_EVENT_TEXT = 110;
inline constexpr int IDC_PRINT_TEXT = 230;

// Pictures: the status page's, then the event rows' with their masks.
inline constexpr int IDB_CRITICAL = 150;
inline constexpr int IDB_WARNING = 164;
inline constexpr int IDB_INFORMATION = 155;
inline constexpr int IDB_ROW_CRITICAL = 160;
inline constexpr int IDB_ROW_INFORMATION = 161;
inline constexpr int IDB_ROW_WARNING = 162;
inline constexpr int IDB_ROW_CRITICAL_MASK = 1010;
inline constexpr int IDB_ROW_WARNING_MASK = 1011;
inline constexpr int IDB_ROW_INFORMATION_MASK = 1012;

// Strings.
inline constexpr int IDS_COL_APPLICATION = 61213;
inline constexpr int IDS_COL_DESCRIPTION = 61215;
inline constexpr int IDS_COL_DATE_TIME = 61216;
inline constexpr int IDS_STARTING = 61219;
inline constexpr int IDS_STOPPING = 61220;
inline constexpr int IDS_RUNNING = 61221;
inline constexpr int IDS_STOPPED = 61222;
inline constexpr int IDS_PAUSED = 61223;
inline constexpr int IDS_PAUSING = 61224;
inline constexpr int IDS_CONTINUING = 61225;
inline constexpr int IDS_ASK_CLEAR_ONE = 61234;
inline constexpr int IDS_ASK_CLEAR_ALL = 61235;
inline constexpr int IDS_NO_EVENT_FILE = 61236;
inline constexpr int IDS_NO_EVENT_LOG = 61281;

}  // namespace wardesk
