// Resource and control ids of the trouble-ticket page.
#pragma once

namespace wardesk {

inline constexpr int IDD_TICKET_PAGE = 115;

inline constexpr int IDC_TT_COMPANY = 110;
inline constexpr int IDC_TT_LOCATION = 111;
inline constexpr int IDC_TT_ADD = 132;
inline constexpr int IDC_TT_REMOVE = 135;
inline constexpr int IDC_TT_RECIPIENTS = 137;
inline constexpr int IDC_TT_NETWORK = 141;
inline constexpr int IDC_TT_HEADER = 142;

// Picture sets by level: open picture and mask, closed picture and mask.
// Levels 0 and 1 share the domain pictures of the broadcast page.
inline constexpr int IDB_TT_SERVER_OPEN = 1014;  // level 2, 21 by 15
inline constexpr int IDB_TT_SERVER_OPEN_MASK = 1006;
inline constexpr int IDB_TT_SERVER_CLOSED = 153;
inline constexpr int IDB_TT_SERVER_CLOSED_MASK = 1015;
inline constexpr int IDB_TT_QUEUE_OPEN = 166;  // level 3, also the recipients
inline constexpr int IDB_TT_QUEUE_OPEN_MASK = 167;
inline constexpr int IDB_TT_QUEUE_CLOSED = 168;
inline constexpr int IDB_TT_QUEUE_CLOSED_MASK = 169;

inline constexpr int kHelpTicket = 30;

}  // namespace wardesk
