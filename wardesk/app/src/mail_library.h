// The Simple MAPI library as the e-mail page uses it: the same library and
// binding as the alert service's mail, loaded when the page is made and
// freed with it. The log-on may wait for a mail server, so it runs on a
// thread of its own while the window goes on handling its events.
#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "network_call.h"
#include "plat/clock.h"
#include "plat/registry.h"
#include "simple_mapi_library.h"

namespace fw {
class WinApp;
}

namespace wardesk {

class MailLibrary {
 public:
  // Loads the library; `app` shows the address book when the library asks
  // for the program's dialog.
  MailLibrary(const plat::Registry& registry, fw::WinApp& app);
  ~MailLibrary();
  MailLibrary(const MailLibrary&) = delete;
  MailLibrary& operator=(const MailLibrary&) = delete;

  // True when the entry points the page calls are bound.
  bool usable() const;

  // What a log-on that did not come back within its time-out returns.
  static constexpr MAPI_ULONG kTimedOut = 0xFFFFFFFFu;

  // MAPILogon for `window`: the library works on another thread and this
  // call waits, handling the window's events, until it answers or
  // `timeout_ms` passed on `clock` (then kTimedOut; a session that comes
  // later is logged off at once, and the library is freed only after the
  // call ended). An empty profile asks for the shared session.
  MAPI_ULONG Logon(QWidget* window, const std::string& profile, const std::string& password, MAPI_FLAGS flags,
                   plat::Clock& clock, std::uint32_t timeout_ms, MAPI_LHANDLE* session);
  MAPI_ULONG Logoff(QWidget* window, MAPI_LHANDLE session);
  MAPI_ULONG Address(MAPI_LHANDLE session, QWidget* window, const char* caption, MAPI_ULONG edit_fields,
                     const char* labels, MAPI_FLAGS flags, MAPI_ULONG* count, MapiRecipDesc** recipients);
  void FreeBuffer(void* buffer);

 private:
  vxmapi::SimpleMapiLibrary library_;
  LPMAPILOGON logon_ = nullptr;
  LPMAPILOGOFF logoff_ = nullptr;
  LPMAPIADDRESS address_ = nullptr;
  LPMAPIFREEBUFFER free_buffer_ = nullptr;
  LPVXMAPISETADDRESSDIALOG set_dialog_ = nullptr;
  // Log-ons given up on; joined when the library goes (the library's own
  // time-out ends them).
  std::vector<std::unique_ptr<NetworkCall>> abandoned_;
};

}  // namespace wardesk
