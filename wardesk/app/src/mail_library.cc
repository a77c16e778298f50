#include "mail_library.h"

#include <dlfcn.h>

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "address_book_dialog.h"

namespace wardesk {

namespace {

constexpr int kPollMs = 20;

MAPI_UIPARAM WindowParam(QWidget* window) { return reinterpret_cast<MAPI_UIPARAM>(window); }

std::vector<char> Writable(const std::string& s) {
  std::vector<char> v(s.begin(), s.end());
  v.push_back('\0');
  return v;
}

// One log-on between the page and the thread that makes it; whoever is
// last frees it.
struct PendingLogon {
  std::mutex mu;
  bool done = false;
  bool abandoned = false;
  MAPI_ULONG rc = MAPI_E_FAILURE;
  MAPI_LHANDLE session = 0;
};

}  // namespace

MailLibrary::MailLibrary(const plat::Registry& registry, fw::WinApp& app) {
  // Never unmapped: a log-on thread that outlived its wait may still be
  // inside the library when the page goes.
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
  if (set_dialog_ != nullptr) set_dialog_(nullptr, nullptr);
}

bool MailLibrary::usable() const {
  return logon_ != nullptr && logoff_ != nullptr && address_ != nullptr && free_buffer_ != nullptr;
}

MAPI_ULONG MailLibrary::Logon(QWidget* window, const std::string& profile, const std::string& password,
                              MAPI_FLAGS flags, plat::Clock& clock, std::uint32_t timeout_ms,
                              MAPI_LHANDLE* session) {
  *session = 0;
  if (!usable()) return MAPI_E_FAILURE;
  auto pending = std::make_shared<PendingLogon>();
  const MAPI_UIPARAM ui = WindowParam(window);
  std::thread([pending, logon = logon_, logoff = logoff_, ui, flags, shared = profile.empty(),
               profile_arg = Writable(profile), password_arg = Writable(password)]() mutable {
    MAPI_LHANDLE made = 0;
    const MAPI_ULONG rc = shared ? logon(ui, nullptr, nullptr, flags, 0, &made)
                                 : logon(ui, profile_arg.data(), password_arg.data(), flags, 0, &made);
    std::fill(password_arg.begin(), password_arg.end(), '\0');
    std::lock_guard<std::mutex> lock(pending->mu);
    if (pending->abandoned) {
      if (rc == SUCCESS_SUCCESS) logoff(made, 0, 0, 0);
      return;
    }
    pending->done = true;
    pending->rc = rc;
    pending->session = made;
  }).detach();

  // The window keeps handling its events; the time-out is measured on the
  // platform's clock.
  const std::uint64_t deadline = clock.MonotonicMs() + timeout_ms;
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    std::lock_guard<std::mutex> lock(pending->mu);
    if (pending->done || clock.MonotonicMs() >= deadline) loop.quit();
  });
  poll.start(kPollMs);
  bool answered = false;
  {
    std::lock_guard<std::mutex> lock(pending->mu);
    answered = pending->done;
  }
  if (!answered) loop.exec();
  std::lock_guard<std::mutex> lock(pending->mu);
  if (!pending->done) {
    pending->abandoned = true;
    return kTimedOut;
  }
  *session = pending->session;
  return pending->rc;
}

MAPI_ULONG MailLibrary::Logoff(QWidget* window, MAPI_LHANDLE session) {
  return logoff_ == nullptr ? MAPI_E_FAILURE : logoff_(session, WindowParam(window), 0, 0);
}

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
