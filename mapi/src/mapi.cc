// The Simple MAPI entry points of libvxmapi.so.
#include "vxmapi/mapi.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "mail_settings.h"
#include "plat/clock.h"
#include "plat/file.h"
#include "plat/root.h"
#include "smtp_client.h"

namespace vxmapi {
namespace {

// Limits on what one caller can ask for. Exceeding one gives its own MAPI error; kMaxRecipients
// also caps the picks of the address dialog.
constexpr std::size_t kMaxSessions = 64;
constexpr std::size_t kMaxRecipients = 256;
constexpr std::size_t kMaxFiles = 64;
// 1048576 bytes, not characters.
constexpr std::size_t kMaxNoteText = 1u << 20;

// Holds a copy of the profile, so saving changed settings does not affect a session that is
// already open.
struct Session {
  MailProfile profile;
  std::string password;  // kept in memory for the session only
};

// Maps handles to sessions for all threads of the process. Sessions go in and out by value, so no
// caller holds a reference into the map and a slow send never keeps the lock.
class SessionTable {
 public:
  MAPI_ULONG Open(Session session, MAPI_LHANDLE* out) {
    std::lock_guard<std::mutex> lock(mu_);
    if (sessions_.size() >= kMaxSessions) return MAPI_E_TOO_MANY_SESSIONS;
    // Handles start at 1, because the entry points take 0 to mean no session. The counter only
    // moves on, so a closed handle is not handed out again unless it wraps.
    MAPI_LHANDLE handle = next_++;
    sessions_[handle] = std::move(session);
    *out = handle;
    return SUCCESS_SUCCESS;
  }
  // Copies the session out under the lock. A logoff on another thread therefore does not disturb a
  // send that has already fetched its copy.
  bool Find(MAPI_LHANDLE handle, Session* out) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = sessions_.find(handle);
    if (it == sessions_.end()) return false;
    *out = it->second;
    return true;
  }
  // False for an unknown handle, so a second logoff with the same handle is reported as
  // MAPI_E_INVALID_SESSION.
  bool Close(MAPI_LHANDLE handle) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = sessions_.find(handle);
    if (it == sessions_.end()) return false;
    // Has to come before the erase, which destroys the string and invalidates the iterator.
    std::fill(it->second.password.begin(), it->second.password.end(), '\0');
    sessions_.erase(it);
    return true;
  }

 private:
  // Guards both the map and next_.
  std::mutex mu_;
  std::map<MAPI_LHANDLE, Session> sessions_;
  MAPI_LHANDLE next_ = 1;
};

SessionTable& Sessions() {
  // Created on first use and never deleted, so calls made while the process is running its static
  // destructors still find a live table.
  static SessionTable* table = new SessionTable;  // lives as long as the library
  return *table;
}

// The installation is found afresh on every call, so a process that sets
// its root late (a test, a tool) sees its own settings.
MailSettings Settings() { return MailSettings(plat::Root::FromEnvironment()); }

// Callers may pass null or "" for a text they leave out. Test with this before building a
// std::string, which must not be made from null.
bool Empty(const char* s) { return s == nullptr || *s == '\0'; }

// The shared session: the default profile, logged in with what it holds.
MAPI_ULONG SharedSession(const MailSettings& settings, Session* out) {
  // On failure out may already hold the profile, so callers use it only after SUCCESS_SUCCESS. The
  // stored password is not tried against the server here; a wrong one shows up when mail is sent.
  std::string name = settings.DefaultProfile();
  if (name.empty() || !settings.FindProfile(name, &out->profile)) return MAPI_E_LOGIN_FAILURE;
  if (out->profile.needs_login() && !settings.LoadCredentials(name, &out->password)) {
    return MAPI_E_LOGIN_FAILURE;
  }
  return SUCCESS_SUCCESS;
}

// "SMTP:user@domain" or "user@domain" as the bare address; "" otherwise.
std::string AddressOf(const char* text) {
  if (Empty(text)) return "";
  std::string s(text);
  // The prefix is matched in any case: "smtp:user@domain" becomes "user@domain". A bare "SMTP:" is
  // left as it is and then fails the check, having no @.
  if (s.size() > 5 && strncasecmp(s.c_str(), "SMTP:", 5) == 0) s = s.substr(5);
  return MailSettings::IsValidAddress(s) ? s : "";
}

// A display name through the address book, else the name as an address.
bool Resolve(const MailSettings& settings, const char* name, MailAddress* out) {
  if (Empty(name)) return false;
  AddressBookEntry entry;
  // The book comes first, so an entry whose display name looks like an address wins over that
  // address.
  if (settings.FindAddress(name, &entry)) {
    *out = {entry.display_name, entry.address};
    return true;
  }
  std::string address = AddressOf(name);
  if (address.empty()) return false;
  *out = {"", address};
  return true;
}

// "/var/log/a.txt" gives "a.txt"; a path without a slash is returned whole.
std::string BaseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

MAPI_ULONG BuildMail(const MailSettings& settings, const Session& session, const MapiMessage& m,
                     OutgoingMail* mail) {
  // The sender address comes from the profile whatever the message says; the originator can only
  // supply the display name.
  mail->from.address = session.profile.sender;
  mail->from.display_name =
      m.lpOriginator != nullptr && !Empty(m.lpOriginator->lpszName) ? m.lpOriginator->lpszName
                                                                     : session.profile.name;
  // Count and pointer are checked before the loop touches the array. Errors return at once with
  // mail partly filled, so it is usable only on SUCCESS_SUCCESS.
  if (m.nRecipCount > kMaxRecipients) return MAPI_E_TOO_MANY_RECIPIENTS;
  if (m.nRecipCount > 0 && m.lpRecips == nullptr) return MAPI_E_INVALID_RECIPS;
  for (MAPI_ULONG i = 0; i < m.nRecipCount; ++i) {
    const MapiRecipDesc& r = m.lpRecips[i];
    // An unresolved recipient stands in the list as all zero: left out.
    if (r.ulRecipClass == MAPI_ORIG && Empty(r.lpszName) && Empty(r.lpszAddress)) continue;
    std::vector<MailAddress>* list = nullptr;
    // An originator entry that has a name or address is not skipped above and ends in the default
    // case.
    switch (r.ulRecipClass) {
      case MAPI_TO: list = &mail->to; break;
      case MAPI_CC: list = &mail->cc; break;
      case MAPI_BCC: list = &mail->bcc; break;
      default: return MAPI_E_BAD_RECIPTYPE;
    }
    MailAddress a;
    // A given address is used without asking the address book, and the name then serves only for
    // display. With a name alone, Resolve must find the address.
    if (!Empty(r.lpszAddress)) {
      a.address = AddressOf(r.lpszAddress);
      if (a.address.empty()) return MAPI_E_UNKNOWN_RECIPIENT;
      a.display_name = Empty(r.lpszName) ? "" : r.lpszName;
    } else if (!Resolve(settings, r.lpszName, &a)) {
      return MAPI_E_UNKNOWN_RECIPIENT;
    }
    list->push_back(a);
  }
  // Tested after the loop rather than by nRecipCount, since skipped entries can leave the lists
  // empty.
  if (mail->to.empty() && mail->cc.empty() && mail->bcc.empty()) return MAPI_E_INVALID_RECIPS;

  mail->subject = Empty(m.lpszSubject) ? "" : m.lpszSubject;
  mail->note_text = Empty(m.lpszNoteText) ? "" : m.lpszNoteText;
  if (mail->note_text.size() > kMaxNoteText) return MAPI_E_TEXT_TOO_LARGE;
  mail->receipt_requested = (m.flFlags & MAPI_RECEIPT_REQUESTED) != 0;

  if (m.nFileCount > kMaxFiles) return MAPI_E_TOO_MANY_FILES;
  if (m.nFileCount > 0 && m.lpFiles == nullptr) return MAPI_E_ATTACHMENT_NOT_FOUND;
  for (MAPI_ULONG i = 0; i < m.nFileCount; ++i) {
    const MapiFileDesc& f = m.lpFiles[i];
    if (Empty(f.lpszPathName)) return MAPI_E_ATTACHMENT_NOT_FOUND;
    std::string path = f.lpszPathName;
    plat::FindData info;
    if (plat::GetFileInfo(path, &info) != plat::kSuccess || info.is_directory) {
      return MAPI_E_ATTACHMENT_NOT_FOUND;
    }
    // Opened only to learn whether it can be, so an unreadable file is reported before the server
    // is contacted. The content is read later, from the path, by libcurl.
    plat::File probe;
    if (plat::File::Open(path, plat::kRead, plat::kShareReadWrite, plat::Disposition::kOpenExisting,
                         &probe) != plat::kSuccess) {
      return MAPI_E_ATTACHMENT_OPEN_FAILURE;
    }
    // Kept in the caller's order, because BodyPiece refers to a file by its index in this list.
    mail->files.push_back({path, Empty(f.lpszFileName) ? BaseName(path) : f.lpszFileName,
                           f.nPosition});
  }
  return SUCCESS_SUCCESS;
}

// The program's address-book dialog, if it registered one.
struct AddressDialog {
  // Guards the two members as a pair, so a dialog is never called with the context of another one.
  std::mutex mu;
  VXMAPI_ADDRESS_DIALOG dialog = nullptr;
  void* context = nullptr;
};

AddressDialog& RegisteredDialog() {
  static AddressDialog* registered = new AddressDialog;  // lives as long as the library
  return *registered;
}

constexpr MAPI_ULONG kMaxEditFields = 3;
// Indexed by the field number of a pick: 0 is To, 1 is Cc, 2 is Bcc.
constexpr MAPI_ULONG kFieldClass[kMaxEditFields] = {MAPI_TO, MAPI_CC, MAPI_BCC};

// The picks as one block: the descriptors, then their texts, so one
// MAPIFreeBuffer releases everything.
MAPI_ULONG PicksBlock(const std::vector<AddressBookEntry>& book, const std::vector<VxMapiPick>& picks,
                      MapiRecipDesc** out) {
  std::size_t size = sizeof(MapiRecipDesc) * picks.size();
  for (const VxMapiPick& p : picks) {
    const AddressBookEntry& e = book[p.nEntry];
    // Must match what is written below, terminators included. The 5 is the length of "SMTP:", so
    // name "Ann" with address "a@b" takes 3 + 1 + 5 + 3 + 1 = 13 bytes.
    size += e.display_name.size() + 1 + 5 + e.address.size() + 1;
  }
  // Asks for at least one byte, so that null can only mean lack of memory. The zero fill leaves
  // the descriptor fields not set below at zero.
  auto* block = static_cast<char*>(std::calloc(1, size == 0 ? 1 : size));
  if (block == nullptr) return MAPI_E_INSUFFICIENT_MEMORY;
  auto* recips = reinterpret_cast<MapiRecipDesc*>(block);
  // The descriptors stand first because they need the alignment of the block's start; the texts
  // can begin at any byte.
  char* text = block + sizeof(MapiRecipDesc) * picks.size();
  auto put = [&text](const std::string& s) {
    char* start = text;
    std::memcpy(text, s.c_str(), s.size() + 1);
    text += s.size() + 1;
    return start;
  };
  // nEntry and nField index arrays unchecked here. MAPIAddress has to reject bad picks before it
  // calls.
  for (std::size_t i = 0; i < picks.size(); ++i) {
    const AddressBookEntry& e = book[picks[i].nEntry];
    recips[i].ulRecipClass = kFieldClass[picks[i].nField];
    recips[i].lpszName = put(e.display_name);
    recips[i].lpszAddress = put("SMTP:" + e.address);
  }
  *out = recips;
  return SUCCESS_SUCCESS;
}

}  // namespace
}  // namespace vxmapi

using namespace vxmapi;

extern "C" {

// Opens a session either from the shared default profile or from a named one. The handle is zeroed
// first, so it stays 0 on every later failure.
MAPI_ULONG MAPILogon(MAPI_UIPARAM, char* lpszProfileName, char* lpszPassword, MAPI_FLAGS,
                     MAPI_ULONG, MAPI_LHANDLE* lplhSession) {
  if (lplhSession == nullptr) return MAPI_E_FAILURE;
  *lplhSession = 0;
  MailSettings settings = Settings();
  Session session;
  // Without a profile name the password argument is not looked at.
  if (Empty(lpszProfileName)) {
    MAPI_ULONG rc = SharedSession(settings, &session);
    if (rc != SUCCESS_SUCCESS) return rc;
    return Sessions().Open(std::move(session), lplhSession);
  }
  if (!settings.FindProfile(lpszProfileName, &session.profile)) return MAPI_E_LOGIN_FAILURE;
  if (session.profile.needs_login()) {
    // A password given by the caller is tried against the server before the session opens. A
    // stored one is only loaded, which needs no connection.
    if (!Empty(lpszPassword)) {
      session.password = lpszPassword;
      MAPI_ULONG rc = VerifyLogin(session.profile, session.password);
      if (rc != SUCCESS_SUCCESS) return rc;
    } else if (!settings.LoadCredentials(session.profile.name, &session.password)) {
      return MAPI_E_LOGIN_FAILURE;
    }
  }
  return Sessions().Open(std::move(session), lplhSession);
}

MAPI_ULONG MAPILogoff(MAPI_LHANDLE lhSession, MAPI_UIPARAM, MAPI_FLAGS, MAPI_ULONG) {
  return Sessions().Close(lhSession) ? SUCCESS_SUCCESS : MAPI_E_INVALID_SESSION;
}

MAPI_ULONG MAPISendMail(MAPI_LHANDLE lhSession, MAPI_UIPARAM, MapiMessage* lpMessage, MAPI_FLAGS,
                        MAPI_ULONG) {
  if (lpMessage == nullptr) return MAPI_E_INVALID_MESSAGE;
  MailSettings settings = Settings();
  Session session;
  // Handle 0 sends with the shared session for this call alone; it never enters the table and
  // needs no logoff.
  if (lhSession == 0) {
    MAPI_ULONG rc = SharedSession(settings, &session);
    if (rc != SUCCESS_SUCCESS) return rc;
  } else if (!Sessions().Find(lhSession, &session)) {
    return MAPI_E_INVALID_SESSION;
  }
  OutgoingMail mail;
  MAPI_ULONG rc = BuildMail(settings, session, *lpMessage, &mail);
  if (rc != SUCCESS_SUCCESS) return rc;
  // The time is read once and passed in, so the Date header and the Message-ID agree.
  return SendMail(session.profile, session.password, mail, plat::Clock::Default().UnixSeconds());
}

MAPI_ULONG MAPISendDocuments(MAPI_UIPARAM, char*, char*, char*, MAPI_ULONG) {
  return MAPI_E_NOT_SUPPORTED;
}

// There is no inbox behind this library, so a search ends at once as if all messages had been
// seen.
MAPI_ULONG MAPIFindNext(MAPI_LHANDLE, MAPI_UIPARAM, char*, char*, MAPI_FLAGS, MAPI_ULONG, char*) {
  return MAPI_E_NO_MESSAGES;
}

MAPI_ULONG MAPIReadMail(MAPI_LHANDLE, MAPI_UIPARAM, char*, MAPI_FLAGS, MAPI_ULONG,
                        MapiMessage** lppMessage) {
  // Cleared so that a caller which frees the result regardless passes null, which free accepts.
  if (lppMessage != nullptr) *lppMessage = nullptr;
  return MAPI_E_INVALID_MESSAGE;
}

MAPI_ULONG MAPISaveMail(MAPI_LHANDLE, MAPI_UIPARAM, MapiMessage*, MAPI_FLAGS, MAPI_ULONG, char*) {
  return MAPI_E_NOT_SUPPORTED;
}

MAPI_ULONG MAPIDeleteMail(MAPI_LHANDLE, MAPI_UIPARAM, char*, MAPI_FLAGS, MAPI_ULONG) {
  return MAPI_E_INVALID_MESSAGE;
}

// Takes the start of a block returned by MAPIAddress or MAPIResolveName. The name and address
// pointers lie inside that block and must not be passed on their own.
MAPI_ULONG MAPIFreeBuffer(void* pv) {
  std::free(pv);
  return SUCCESS_SUCCESS;
}

// Hands the address book to the registered dialog, checks the picks it returns and packs them into
// one block for the caller. Recipients passed in are not used.
MAPI_ULONG MAPIAddress(MAPI_LHANDLE lhSession, MAPI_UIPARAM ulUIParam, char* lpszCaption,
                       MAPI_ULONG nEditFields, char* lpszLabels, MAPI_ULONG, MapiRecipDesc*,
                       MAPI_FLAGS, MAPI_ULONG, MAPI_ULONG* lpnNewRecips,
                       MapiRecipDesc** lppNewRecips) {
  if (lpnNewRecips == nullptr || lppNewRecips == nullptr) return MAPI_E_FAILURE;
  *lpnNewRecips = 0;
  *lppNewRecips = nullptr;
  if (nEditFields > kMaxEditFields) return MAPI_E_INVALID_EDITFIELDS;
  Session ignored;
  if (lhSession != 0 && !Sessions().Find(lhSession, &ignored)) return MAPI_E_INVALID_SESSION;
  VXMAPI_ADDRESS_DIALOG dialog = nullptr;
  void* context = nullptr;
  {
    // The pair is copied and the lock released before the dialog runs. A dialog that registers
    // another one would otherwise lock the same mutex twice.
    AddressDialog& registered = RegisteredDialog();
    std::lock_guard<std::mutex> lock(registered.mu);
    dialog = registered.dialog;
    context = registered.context;
  }
  if (dialog == nullptr) return MAPI_E_NOT_SUPPORTED;

  // One snapshot for the whole call: entries points into its strings, and the picks are indexes
  // into it, so it must neither change nor go away before PicksBlock is done.
  const std::vector<AddressBookEntry> book = Settings().AddressBook();
  std::vector<VxMapiBookEntry> entries(book.size());
  for (std::size_t i = 0; i < book.size(); ++i) {
    entries[i] = {book[i].display_name.c_str(), book[i].address.c_str()};
  }
  // No edit fields still counts as one for the limit and the checks, though the dialog is told 0.
  const MAPI_ULONG fields = nEditFields == 0 ? 1 : nEditFields;
  // 10 entries and 3 fields allow 30 picks; 100 entries would allow 300 and are held to 256.
  const auto max_picks = static_cast<MAPI_ULONG>(std::min<std::size_t>(book.size() * fields, kMaxRecipients));
  std::vector<VxMapiPick> picks(max_picks);
  MAPI_ULONG picked = 0;
  MAPI_ULONG rc = dialog(context, ulUIParam, Empty(lpszCaption) ? "" : lpszCaption, nEditFields,
                         Empty(lpszLabels) ? "" : lpszLabels, entries.data(),
                         static_cast<MAPI_ULONG>(entries.size()), picks.data(), max_picks, &picked);
  if (rc != SUCCESS_SUCCESS) return rc == MAPI_USER_ABORT ? MAPI_USER_ABORT : MAPI_E_FAILURE;
  // Only what the dialog could have meant: a pick outside the book or its
  // fields is a fault of the dialog.
  picks.resize(std::min(picked, max_picks));
  for (const VxMapiPick& p : picks) {
    if (p.nEntry >= book.size() || p.nField >= fields) return MAPI_E_FAILURE;
  }
  // Closing the dialog without a pick is a success with count 0 and a null list.
  if (picks.empty()) return SUCCESS_SUCCESS;
  rc = PicksBlock(book, picks, lppNewRecips);
  if (rc == SUCCESS_SUCCESS) *lpnNewRecips = static_cast<MAPI_ULONG>(picks.size());
  return rc;
}

// Null as dialog unregisters, and MAPIAddress then answers MAPI_E_NOT_SUPPORTED. A call under way
// goes on with the pair it copied, so the old context must stay valid until it returns.
void VxMapiSetAddressDialog(VXMAPI_ADDRESS_DIALOG lpfnDialog, void* lpContext) {
  AddressDialog& registered = RegisteredDialog();
  std::lock_guard<std::mutex> lock(registered.mu);
  registered.dialog = lpfnDialog;
  registered.context = lpContext;
}

MAPI_ULONG MAPIDetails(MAPI_LHANDLE, MAPI_UIPARAM, MapiRecipDesc*, MAPI_FLAGS, MAPI_ULONG) {
  return MAPI_E_NOT_SUPPORTED;
}

MAPI_ULONG MAPIResolveName(MAPI_LHANDLE lhSession, MAPI_UIPARAM, char* lpszName, MAPI_FLAGS,
                           MAPI_ULONG, MapiRecipDesc** lppRecip) {
  if (lppRecip == nullptr) return MAPI_E_FAILURE;
  *lppRecip = nullptr;
  Session ignored;
  if (lhSession != 0 && !Sessions().Find(lhSession, &ignored)) return MAPI_E_INVALID_SESSION;
  MailAddress a;
  if (!Resolve(Settings(), lpszName, &a)) return MAPI_E_UNKNOWN_RECIPIENT;
  // A name resolved as a plain address has no display name, so the address is shown in its place.
  std::string name = a.display_name.empty() ? a.address : a.display_name;
  std::string address = "SMTP:" + a.address;
  // One block, so one MAPIFreeBuffer releases the descriptor and its texts.
  std::size_t size = sizeof(MapiRecipDesc) + name.size() + 1 + address.size() + 1;
  auto* block = static_cast<char*>(std::calloc(1, size));
  if (block == nullptr) return MAPI_E_INSUFFICIENT_MEMORY;
  auto* recip = reinterpret_cast<MapiRecipDesc*>(block);
  char* p = block + sizeof(MapiRecipDesc);
  std::memcpy(p, name.c_str(), name.size() + 1);
  recip->lpszName = p;
  p += name.size() + 1;
  std::memcpy(p, address.c_str(), address.size() + 1);
  recip->lpszAddress = p;
  recip->ulRecipClass = MAPI_TO;
  *lppRecip = recip;
  return SUCCESS_SUCCESS;
}

}  // extern "C"
