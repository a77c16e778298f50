/*
 * Wraps the entry points of a MAPI library that is loaded at run time. The constructor looks them
 * up, usable tells whether the four needed ones were found, and a caller then goes through Logon,
 * Address, FreeBuffer and Logoff. Logon runs on a NetworkCall so that it can time out; the other
 * calls run directly on the caller's thread.
 */
#include "mail_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "address_book_dialog.h"

namespace wardesk {

namespace {

MAPI_UIPARAM WindowParam(QWidget* window) { return reinterpret_cast<MAPI_UIPARAM>(window); }

// MAPI takes non-const char pointers, so each text is passed as a private, terminated copy.
std::vector<char> Writable(const std::string& s) {
  std::vector<char> v(s.begin(), s.end());
  v.push_back('\0');
  return v;
}

}  // namespace

MailLibrary::MailLibrary(const plat::Registry& registry, fw::WinApp& app) {
  // Never unmapped, as the service loads it.
  if (library_.Load(registry, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) != 0 && !library_.loaded()) return;
  logon_ = library_.Entry<LPMAPILOGON>("MAPILogon");
  logoff_ = library_.Entry<LPMAPILOGOFF>("MAPILogoff");
  address_ = library_.Entry<LPMAPIADDRESS>("MAPIAddress");
  free_buffer_ = library_.Entry<LPMAPIFREEBUFFER>("MAPIFreeBuffer");
  // A library without this export shows an address book of its own.
  set_dialog_ = reinterpret_cast<LPVXMAPISETADDRESSDIALOG>(library_.Symbol("VxMapiSetAddressDialog"));
  if (set_dialog_ != nullptr) set_dialog_(&AddressBookDialog::Run, &app);
}

MailLibrary::~MailLibrary() {
  abandoned_.clear();  // their threads are inside the library
  if (set_dialog_ != nullptr) set_dialog_(nullptr, nullptr);
}

// set_dialog_ is optional and does not count here.
bool MailLibrary::usable() const {
  return logon_ != nullptr && logoff_ != nullptr && address_ != nullptr && free_buffer_ != nullptr;
}

MAPI_ULONG MailLibrary::Logon(QWidget* window, const std::string& profile, const std::string& password,
                              MAPI_FLAGS flags, plat::Clock& clock, std::uint32_t timeout_ms,
                              MAPI_LHANDLE* session) {
  *session = 0;
  if (!usable()) return MAPI_E_FAILURE;
  // Written by the call before it ends; read here only once it ended.
  auto made = std::make_shared<MAPI_LHANDLE>(0);
  const MAPI_UIPARAM ui = WindowParam(window);
  // The MAPI code is passed on as a plat::Status, so both have to use the same value for success.
  static_assert(SUCCESS_SUCCESS == plat::kSuccess);
  // The session handle is in memory shared by both lambdas, so it outlives this function if the
  // wait is given up.
  auto call = std::make_unique<NetworkCall>(
      [made, logon = logon_, ui, flags, shared = profile.empty(), profile_arg = Writable(profile),
       password_arg = Writable(password)]() mutable -> plat::Status {
        // An empty profile name asks for the shared session, with null for name and password.
        const MAPI_ULONG rc = shared ? logon(ui, nullptr, nullptr, flags, 0, made.get())
                                     : logon(ui, profile_arg.data(), password_arg.data(), flags, 0, made.get());
        std::fill(password_arg.begin(), password_arg.end(), '\0');
        return rc;
      },
      // A session that comes after the page gave up: nobody uses it.
      [made, logoff = logoff_] { logoff(*made, 0, 0, 0); });
  // The unfinished call is moved to abandoned_ and not destroyed here, because its thread may
  // still be inside the library.
  if (!call->Wait(clock, timeout_ms)) {
    abandoned_.push_back(std::move(call));
    return kTimedOut;
  }
  *session = *made;
  return call->status();
}

MAPI_ULONG MailLibrary::Logoff(QWidget* window, MAPI_LHANDLE session) {
  return logoff_ == nullptr ? MAPI_E_FAILURE : logoff_(session, WindowParam(window), 0, 0);
}

// Both outputs are cleared first, so when the entry point is absent the caller sees no recipients
// and can still hand the pointer to FreeBuffer.
MAPI_ULONG MailLibrary::Address(MAPI_LHANDLE session, QWidget* window, const char* caption, MAPI_ULONG edit_fields,
                                const char* labels, MAPI_FLAGS flags, MAPI_ULONG* count,
                                MapiRecipDesc** recipients) {
  *count = 0;
  *recipients = nullptr;
  if (address_ == nullptr) return MAPI_E_FAILURE;
  std::vector<char> caption_arg = Writable(caption), labels_arg = Writable(labels);
  return address_(session, WindowParam(window), caption_arg.data(), edit_fields, labels_arg.data(), 0, nullptr, flags,
                  0, count, recipients);
}

void MailLibrary::FreeBuffer(void* buffer) {
  if (free_buffer_ != nullptr && buffer != nullptr) free_buffer_(buffer);
}

}  // namespace wardesk
