// Resource and control ids of the recipient pages, their dialogs and the
// configuration summary.
#pragma once

namespace wardesk {

// Page templates and dialogs.
inline constexpr int IDD_PAGER_PAGE = 110;
// Template ids and control ids are separate sets and may share numbers: 116 is both IDD_SNMP_PAGE
// and IDC_PG_TYPE, and 122 both IDD_SNMP_CONFIG and IDC_PG_MESSAGE_DELAY.
inline constexpr int IDD_BROADCAST_PAGE = 112;
inline constexpr int IDD_SNMP_PAGE = 116;
inline constexpr int IDD_PAGER_CONFIG = 121;
inline constexpr int IDD_SNMP_CONFIG = 122;
inline constexpr int IDD_SUMMARY_PAGE = 146;
inline constexpr int IDR_MENU_SUMMARY = 147;

// Broadcast page.
inline constexpr int IDC_BC_RECIPIENTS = 130;
inline constexpr int IDC_BC_NETWORK = 131;
// The numbers do not follow the order on the page, where Add (132) and Add All (134) stand above
// Remove (135) and Remove All (133).
inline constexpr int IDC_BC_ADD = 132;
inline constexpr int IDC_BC_REMOVE_ALL = 133;
inline constexpr int IDC_BC_ADD_ALL = 134;
inline constexpr int IDC_BC_REMOVE = 135;

// Pager page and dialog.
inline constexpr int IDC_PAGER_LIST = 156;
inline constexpr int IDC_PG_TYPE = 116;
inline constexpr int IDC_PG_BAUD = 118;
inline constexpr int IDC_PG_ID = 119;
inline constexpr int IDC_PG_NUMBER = 120;
// In seconds, like IDC_PG_CONNECT_DELAY; both are number spin controls, not plain edits.
inline constexpr int IDC_PG_MESSAGE_DELAY = 122;
inline constexpr int IDC_PG_SITE = 123;
inline constexpr int IDC_PG_DATA_BITS = 126;
inline constexpr int IDC_PG_STOP_BITS = 127;
inline constexpr int IDC_PG_PARITY = 128;
inline constexpr int IDC_PG_CONNECT_DELAY = 160;
inline constexpr int IDC_PG_PORT = 244;
inline constexpr int IDC_PG_OWNER = 266;

// SNMP page and dialog.
inline constexpr int IDC_SNMP_LIST = 158;
// The choice of IPX stands beside the network and node fields, that of IP beside the four address
// fields.
inline constexpr int IDC_SN_VIA_IPX = 143;
inline constexpr int IDC_SN_VIA_IP = 144;
inline constexpr int IDC_SN_NETWORK = 145;
inline constexpr int IDC_SN_NODE = 146;
inline constexpr int IDC_SN_IP1 = 147;
inline constexpr int IDC_SN_IP2 = 148;
// The third part has 167, out of sequence, so the four address controls must be named one by one
// and not counted up from IDC_SN_IP1.
inline constexpr int IDC_SN_IP4 = 150;
inline constexpr int IDC_SN_IP3 = 167;
inline constexpr int IDC_SN_NAME = 175;

// Summary page.
inline constexpr int IDC_SUMMARY_LIST = 270;
// These five are the commands of the IDR_MENU_SUMMARY menu.
inline constexpr int ID_SHOW_BROADCAST = 32804;
inline constexpr int ID_SHOW_PAGER = 32805;
inline constexpr int ID_SHOW_SNMP = 32806;
inline constexpr int ID_SHOW_TICKET = 32807;
inline constexpr int ID_SHOW_EMAIL = 32808;

// Strings.
inline constexpr int IDS_NUMERIC = 61265;
inline constexpr int IDS_ALPHANUMERIC = 61266;
inline constexpr int IDS_COL_PAGER_TYPE = 61267;
inline constexpr int IDS_COL_OWNER_NAME = 61268;
inline constexpr int IDS_COL_PAGER_NUMBER = 61269;
inline constexpr int IDS_COL_SNMP_TYPE = 61270;
inline constexpr int IDS_COL_MANAGER_NAME = 61271;
inline constexpr int IDS_VIA_IPX = 61272;
inline constexpr int IDS_VIA_IP = 61273;
inline constexpr int IDS_COL_RECIPIENT_TYPE = 61275;
inline constexpr int IDS_COL_RECIPIENT_NAME = 61276;
// logs_ids.h defines the same name in the same namespace as 61215, so one source file cannot
// include both headers.
inline constexpr int IDS_COL_DESCRIPTION = 61277;
inline constexpr int IDS_NT_MACHINE = 61278;
inline constexpr int IDS_NT_DOMAIN = 61279;
inline constexpr int IDS_EMPTY_LIST = 61280;

// Pictures and their masks.
inline constexpr int IDB_ALPHA_PAGER = 151;
inline constexpr int IDB_DOMAIN_OPEN = 152;
// Both SNMP pictures use the one mask IDB_SNMP_MASK.
inline constexpr int IDB_SNMP_IP = 156;
inline constexpr int IDB_SNMP_IPX = 157;
inline constexpr int IDB_NUMERIC_PAGER = 158;
inline constexpr int IDB_MACHINE = 159;
inline constexpr int IDB_DOMAIN_CLOSED = 163;
// No fixed distance links a picture to its mask: 151 goes with 1004, but 158 with 1009 and 159
// with 1008. Pair them by name.
inline constexpr int IDB_ALPHA_PAGER_MASK = 1004;
inline constexpr int IDB_DOMAIN_OPEN_MASK = 1005;
inline constexpr int IDB_SNMP_MASK = 1007;
inline constexpr int IDB_MACHINE_MASK = 1008;
inline constexpr int IDB_NUMERIC_PAGER_MASK = 1009;
inline constexpr int IDB_DOMAIN_CLOSED_MASK = 1013;

// Help topics.
inline constexpr int kHelpSummary = 20;
inline constexpr int kHelpBroadcast = 21;
inline constexpr int kHelpPager = 22;
inline constexpr int kHelpPagerDialog = 24;
inline constexpr int kHelpSnmp = 27;
inline constexpr int kHelpSnmpDialog = 29;

}  // namespace wardesk
