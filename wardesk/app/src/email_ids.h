// Resource and control ids of the e-mail page, the "Mail Sign In" dialog
// and the address book. The page's commands (Address, Attach, Detach,
// Return Receipt) are in ids.h.
#pragma once

namespace wardesk {

inline constexpr int IDD_EMAIL_PAGE = 113;
inline constexpr int IDD_MAIL_SIGN_IN = 133;
inline constexpr int IDD_ADDRESS_BOOK = 171;

// Page.
inline constexpr int IDC_EM_CC = 191;
inline constexpr int IDC_EM_TO = 192;
inline constexpr int IDC_EM_SUBJECT = 189;
inline constexpr int IDC_EM_FILES = 190;
inline constexpr int IDC_EM_RECEIPT = 203;

// "Mail Sign In".
inline constexpr int IDC_SI_NAME = 217;
inline constexpr int IDC_SI_PASSWORD = 218;

// Address book.
inline constexpr int IDC_AB_BOOK = 300;
inline constexpr int IDC_AB_ADD_TO = 301;
inline constexpr int IDC_AB_ADD_CC = 302;
inline constexpr int IDC_AB_TO = 303;
inline constexpr int IDC_AB_CC = 304;
inline constexpr int IDC_AB_REMOVE = 305;
inline constexpr int IDC_AB_LABEL = 306;

// Help topics.
inline constexpr int kHelpEmail = 31;
inline constexpr int kHelpMailSignIn = 33;

}  // namespace wardesk
