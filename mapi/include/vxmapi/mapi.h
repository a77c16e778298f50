/* Simple MAPI: sending mail from a program through a shared library that
 * programs load by name and bind entry point by entry point.
 *
 * libvxmapi.so sends through SMTP. Its mail profiles (server URL, TLS,
 * sender address, login name) and its address book (display name to
 * address) are settings kept in the registry of the installation; the
 * password of a profile is kept in a file readable by its owner only.
 *
 * Registry, below HKLM\SOFTWARE\Vaultrix\Mail:
 *   "DefaultProfile"             REG_SZ     profile of the shared session
 *   Profiles\<profile>
 *     "SmtpUrl"                  REG_SZ     smtp://host:port/ehlo-name or smtps://...
 *     "Tls"                      REG_DWORD  0 none, 1 STARTTLS when offered,
 *                                           2 STARTTLS required (default 0)
 *     "Sender"                   REG_SZ     envelope and From address
 *     "UserName"                 REG_SZ     SMTP AUTH login; empty: no AUTH
 *     "CaFile"                   REG_SZ     CA bundle for TLS (optional)
 *     "TimeoutSeconds"           REG_DWORD  whole exchange (default 60)
 *   AddressBook\<display name>
 *     "Address"                  REG_SZ     the mailbox, user@domain
 * The address book is kept by the administrator (vxmail address ...); the
 * program's dialog shows it through MAPIAddress.
 * Credentials: <root>/mail/credentials/<profile, lower case>, mode 0600.
 *
 * A program finds the library under the name "MAPI32.DLL" through the
 * library map below; without an entry it loads VXMAPI_LIBRARY_NAME. */
#ifndef VXMAPI_MAPI_H_
#define VXMAPI_MAPI_H_

#include <stdint.h>

#if defined(__GNUC__)
#define VXMAPI_EXPORT __attribute__((visibility("default")))
#else
#define VXMAPI_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define VXMAPI_LIBRARY_NAME "libvxmapi.so"
/* REG_SZ values named after a Windows library ("MAPI32.DLL") give the file
 * to load instead: a library name for the loader's search, or a path. */
#define VXMAPI_LIBRARY_MAP_KEY "SOFTWARE\\Vaultrix\\Platform\\Libraries"
#define VXMAPI_WINDOWS_NAME "MAPI32.DLL"

#define VXMAPI_SETTINGS_KEY "SOFTWARE\\Vaultrix\\Mail"

typedef uint32_t MAPI_ULONG;
typedef uint32_t MAPI_FLAGS;
typedef uintptr_t MAPI_LHANDLE;  /* session handle; 0 is none */
typedef uintptr_t MAPI_UIPARAM;  /* parent window; ignored: there is no UI */

/* Result codes. */
#define SUCCESS_SUCCESS 0
#define MAPI_USER_ABORT 1
#define MAPI_E_FAILURE 2
#define MAPI_E_LOGIN_FAILURE 3
#define MAPI_E_DISK_FULL 4
#define MAPI_E_INSUFFICIENT_MEMORY 5
#define MAPI_E_ACCESS_DENIED 6
#define MAPI_E_TOO_MANY_SESSIONS 8
#define MAPI_E_TOO_MANY_FILES 9
#define MAPI_E_TOO_MANY_RECIPIENTS 10
#define MAPI_E_ATTACHMENT_NOT_FOUND 11
#define MAPI_E_ATTACHMENT_OPEN_FAILURE 12
#define MAPI_E_ATTACHMENT_WRITE_FAILURE 13
#define MAPI_E_UNKNOWN_RECIPIENT 14
#define MAPI_E_BAD_RECIPTYPE 15
#define MAPI_E_NO_MESSAGES 16
#define MAPI_E_INVALID_MESSAGE 17
#define MAPI_E_TEXT_TOO_LARGE 18
#define MAPI_E_INVALID_SESSION 19
#define MAPI_E_TYPE_NOT_SUPPORTED 20
#define MAPI_E_AMBIGUOUS_RECIPIENT 21
#define MAPI_E_MESSAGE_IN_USE 22
#define MAPI_E_NETWORK_FAILURE 23
#define MAPI_E_INVALID_EDITFIELDS 24
#define MAPI_E_INVALID_RECIPS 25
#define MAPI_E_NOT_SUPPORTED 26

/* Recipient classes. */
#define MAPI_ORIG 0
#define MAPI_TO 1
#define MAPI_CC 2
#define MAPI_BCC 3

/* Message flags. */
#define MAPI_UNREAD 0x00000001
#define MAPI_RECEIPT_REQUESTED 0x00000002
#define MAPI_SENT 0x00000004

/* Logon flags (accepted and ignored: no dialogs, every session is new). */
#define MAPI_LOGON_UI 0x00000001
#define MAPI_NEW_SESSION 0x00000002
#define MAPI_DIALOG 0x00000008
#define MAPI_FORCE_DOWNLOAD 0x00001000

/* MAPIResolveName flags. */
#define MAPI_AB_NOMODIFY 0x00000400

/* File descriptor position meaning "no place in the text": appended. */
#define MAPI_NO_POSITION 0xFFFFFFFFu

typedef struct MapiRecipDesc {
  MAPI_ULONG ulReserved;
  MAPI_ULONG ulRecipClass; /* MAPI_ORIG, MAPI_TO, MAPI_CC, MAPI_BCC */
  char* lpszName;          /* display name */
  char* lpszAddress;       /* "SMTP:user@domain" or "user@domain"; may be null */
  MAPI_ULONG ulEIDSize;
  void* lpEntryID;
} MapiRecipDesc;

typedef struct MapiFileDesc {
  MAPI_ULONG ulReserved;
  MAPI_ULONG flFlags;
  MAPI_ULONG nPosition;    /* character of the note text the file replaces */
  char* lpszPathName;      /* the file to attach */
  char* lpszFileName;      /* name shown to the reader; null: the path's last part */
  void* lpFileType;
} MapiFileDesc;

typedef struct MapiMessage {
  MAPI_ULONG ulReserved;
  char* lpszSubject;
  char* lpszNoteText;
  char* lpszMessageType;
  char* lpszDateReceived;
  char* lpszConversationID;
  MAPI_FLAGS flFlags;
  MapiRecipDesc* lpOriginator;
  MAPI_ULONG nRecipCount;
  MapiRecipDesc* lpRecips;
  MAPI_ULONG nFileCount;
  MapiFileDesc* lpFiles;
} MapiMessage;

/* Opens a session. Without a profile name: the shared session of the
 * default profile, which succeeds when that profile needs no login or holds
 * its stored credentials. With a profile name: that profile; a password
 * given is checked against its SMTP server (AUTH), none given uses the
 * stored one. MAPI_E_LOGIN_FAILURE when the profile is unknown or the
 * server refuses the login, MAPI_E_NETWORK_FAILURE when it cannot be
 * reached. */
VXMAPI_EXPORT MAPI_ULONG MAPILogon(MAPI_UIPARAM ulUIParam, char* lpszProfileName,
                                   char* lpszPassword, MAPI_FLAGS flFlags,
                                   MAPI_ULONG ulReserved, MAPI_LHANDLE* lplhSession);

/* Closes a session; MAPI_E_INVALID_SESSION for an unknown handle. */
VXMAPI_EXPORT MAPI_ULONG MAPILogoff(MAPI_LHANDLE lhSession, MAPI_UIPARAM ulUIParam,
                                    MAPI_FLAGS flFlags, MAPI_ULONG ulReserved);

/* Sends one message as a MIME mail: the subject, the note text with the
 * files placed at their positions (the character at a position gives way
 * to the file), MAPI_RECEIPT_REQUESTED as a Disposition-Notification-To
 * header, the originator's name as the sender's. Recipients that are all
 * zero (class 0, no name, no address) are left out; the rest must resolve.
 * Session 0 uses the shared session. Nothing is sent when a file cannot be
 * read (MAPI_E_ATTACHMENT_NOT_FOUND, MAPI_E_ATTACHMENT_OPEN_FAILURE) or a
 * recipient is unknown (MAPI_E_UNKNOWN_RECIPIENT). */
VXMAPI_EXPORT MAPI_ULONG MAPISendMail(MAPI_LHANDLE lhSession, MAPI_UIPARAM ulUIParam,
                                      MapiMessage* lpMessage, MAPI_FLAGS flFlags,
                                      MAPI_ULONG ulReserved);

/* Needs a dialog to compose the message: MAPI_E_NOT_SUPPORTED. */
VXMAPI_EXPORT MAPI_ULONG MAPISendDocuments(MAPI_UIPARAM ulUIParam, char* lpszDelimChar,
                                           char* lpszFilePaths, char* lpszFileNames,
                                           MAPI_ULONG ulReserved);

/* There is no inbox: MAPI_E_NO_MESSAGES. */
VXMAPI_EXPORT MAPI_ULONG MAPIFindNext(MAPI_LHANDLE lhSession, MAPI_UIPARAM ulUIParam,
                                      char* lpszMessageType, char* lpszSeedMessageID,
                                      MAPI_FLAGS flFlags, MAPI_ULONG ulReserved,
                                      char* lpszMessageID);

/* There is no inbox: MAPI_E_INVALID_MESSAGE. */
VXMAPI_EXPORT MAPI_ULONG MAPIReadMail(MAPI_LHANDLE lhSession, MAPI_UIPARAM ulUIParam,
                                      char* lpszMessageID, MAPI_FLAGS flFlags,
                                      MAPI_ULONG ulReserved, MapiMessage** lppMessage);

/* There is no message store: MAPI_E_NOT_SUPPORTED. */
VXMAPI_EXPORT MAPI_ULONG MAPISaveMail(MAPI_LHANDLE lhSession, MAPI_UIPARAM ulUIParam,
                                      MapiMessage* lpMessage, MAPI_FLAGS flFlags,
                                      MAPI_ULONG ulReserved, char* lpszMessageID);

/* There is no inbox: MAPI_E_INVALID_MESSAGE. */
VXMAPI_EXPORT MAPI_ULONG MAPIDeleteMail(MAPI_LHANDLE lhSession, MAPI_UIPARAM ulUIParam,
                                        char* lpszMessageID, MAPI_FLAGS flFlags,
                                        MAPI_ULONG ulReserved);

/* Frees what the library returned (a resolved recipient); null is fine. */
VXMAPI_EXPORT MAPI_ULONG MAPIFreeBuffer(void* pv);

/* Shows the address-book dialog the program registered with
 * VxMapiSetAddressDialog, over every entry of the address book, and hands
 * out the recipients picked there as one block of descriptors (display
 * name, "SMTP:" address, class MAPI_TO, MAPI_CC or MAPI_BCC by edit field)
 * that the caller frees with MAPIFreeBuffer. Recipients given in are not
 * shown: the dialog starts empty. MAPI_E_NOT_SUPPORTED without a dialog,
 * MAPI_USER_ABORT when the dialog was cancelled, MAPI_E_INVALID_EDITFIELDS
 * for more than 3 edit fields, MAPI_E_INVALID_SESSION for an unknown
 * session (0 is the shared one and needs no logon). */
VXMAPI_EXPORT MAPI_ULONG MAPIAddress(MAPI_LHANDLE lhSession, MAPI_UIPARAM ulUIParam,
                                     char* lpszCaption, MAPI_ULONG nEditFields,
                                     char* lpszLabels, MAPI_ULONG nRecips,
                                     MapiRecipDesc* lpRecips, MAPI_FLAGS flFlags,
                                     MAPI_ULONG ulReserved, MAPI_ULONG* lpnNewRecips,
                                     MapiRecipDesc** lppNewRecips);

/* Needs the details dialog: MAPI_E_NOT_SUPPORTED. */
VXMAPI_EXPORT MAPI_ULONG MAPIDetails(MAPI_LHANDLE lhSession, MAPI_UIPARAM ulUIParam,
                                     MapiRecipDesc* lpRecip, MAPI_FLAGS flFlags,
                                     MAPI_ULONG ulReserved);

/* Resolves a display name through the address book (case-insensitive,
 * exact), or a bare "user@domain" / "SMTP:user@domain" as itself, into one
 * recipient (class MAPI_TO) that the caller frees with MAPIFreeBuffer.
 * MAPI_E_UNKNOWN_RECIPIENT when nothing matches. */
VXMAPI_EXPORT MAPI_ULONG MAPIResolveName(MAPI_LHANDLE lhSession, MAPI_UIPARAM ulUIParam,
                                         char* lpszName, MAPI_FLAGS flFlags,
                                         MAPI_ULONG ulReserved, MapiRecipDesc** lppRecip);

/* One address-book entry as the dialog gets it. */
typedef struct VxMapiBookEntry {
  const char* lpszName;    /* display name */
  const char* lpszAddress; /* user@domain */
} VxMapiBookEntry;

/* One pick of the dialog: entry nEntry for edit field nField (0 To, 1 CC,
 * 2 BCC). */
typedef struct VxMapiPick {
  MAPI_ULONG nField;
  MAPI_ULONG nEntry;
} VxMapiPick;

/* The program's address-book dialog: shows `entries` (in the book's order)
 * for `nEditFields` edit fields with the caption and label text given to
 * MAPIAddress, writes at most `nMaxPicks` picks and their number, and
 * returns SUCCESS_SUCCESS, or MAPI_USER_ABORT when cancelled. It runs on
 * the thread that called MAPIAddress. */
typedef MAPI_ULONG (*VXMAPI_ADDRESS_DIALOG)(void* lpContext, MAPI_UIPARAM ulUIParam,
                                            const char* lpszCaption, MAPI_ULONG nEditFields,
                                            const char* lpszLabels,
                                            const VxMapiBookEntry* lpEntries, MAPI_ULONG nEntries,
                                            VxMapiPick* lpPicks, MAPI_ULONG nMaxPicks,
                                            MAPI_ULONG* lpnPicks);

/* Registers the address-book dialog of this process (null: none). The
 * library has no dialogs of its own: a program with a user interface gives
 * one, and MAPIAddress shows it. */
VXMAPI_EXPORT void VxMapiSetAddressDialog(VXMAPI_ADDRESS_DIALOG lpfnDialog, void* lpContext);

/* The entry points as a program binds them. */
typedef MAPI_ULONG (*LPMAPILOGON)(MAPI_UIPARAM, char*, char*, MAPI_FLAGS, MAPI_ULONG,
                                  MAPI_LHANDLE*);
typedef MAPI_ULONG (*LPMAPILOGOFF)(MAPI_LHANDLE, MAPI_UIPARAM, MAPI_FLAGS, MAPI_ULONG);
typedef MAPI_ULONG (*LPMAPISENDMAIL)(MAPI_LHANDLE, MAPI_UIPARAM, MapiMessage*, MAPI_FLAGS,
                                     MAPI_ULONG);
typedef MAPI_ULONG (*LPMAPISENDDOCUMENTS)(MAPI_UIPARAM, char*, char*, char*, MAPI_ULONG);
typedef MAPI_ULONG (*LPMAPIFINDNEXT)(MAPI_LHANDLE, MAPI_UIPARAM, char*, char*, MAPI_FLAGS,
                                     MAPI_ULONG, char*);
typedef MAPI_ULONG (*LPMAPIREADMAIL)(MAPI_LHANDLE, MAPI_UIPARAM, char*, MAPI_FLAGS, MAPI_ULONG,
                                     MapiMessage**);
typedef MAPI_ULONG (*LPMAPISAVEMAIL)(MAPI_LHANDLE, MAPI_UIPARAM, MapiMessage*, MAPI_FLAGS,
                                     MAPI_ULONG, char*);
typedef MAPI_ULONG (*LPMAPIDELETEMAIL)(MAPI_LHANDLE, MAPI_UIPARAM, char*, MAPI_FLAGS,
                                       MAPI_ULONG);
typedef MAPI_ULONG (*LPMAPIFREEBUFFER)(void*);
typedef MAPI_ULONG (*LPMAPIADDRESS)(MAPI_LHANDLE, MAPI_UIPARAM, char*, MAPI_ULONG, char*,
                                    MAPI_ULONG, MapiRecipDesc*, MAPI_FLAGS, MAPI_ULONG,
                                    MAPI_ULONG*, MapiRecipDesc**);
typedef MAPI_ULONG (*LPMAPIDETAILS)(MAPI_LHANDLE, MAPI_UIPARAM, MapiRecipDesc*, MAPI_FLAGS,
                                    MAPI_ULONG);
typedef MAPI_ULONG (*LPMAPIRESOLVENAME)(MAPI_LHANDLE, MAPI_UIPARAM, char*, MAPI_FLAGS,
                                        MAPI_ULONG, MapiRecipDesc**);
typedef void (*LPVXMAPISETADDRESSDIALOG)(VXMAPI_ADDRESS_DIALOG, void*);

#ifdef __cplusplus
}
#endif

#endif /* VXMAPI_MAPI_H_ */
