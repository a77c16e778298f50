// Reaching and logging in to the database server, and the error texts.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "callhub.h"
#include "catclient.h"
#include "context.h"
#include "login_settings.h"
#include "outside.h"
#include "plat/error.h"
#include "plat/kernel_object.h"
#include "plat/named_semaphore.h"
#include "recstub.h"

namespace {

// Counts every try, not just the retries: with 3 attempts VXDBLogin pauses at most twice, adding
// up to 2 seconds.
constexpr int kLoginAttempts = 3;
constexpr std::uint32_t kLoginPauseMs = 1000;

// Both login functions end here; the session is used on status 0 alone, so a failed login passes
// through without a second call.
void AfterLogin(int16_t status, int16_t session) {
  if (status == 0) d_rdlockmodes(1, 1, session);  // its result does not matter
}

}  // namespace

extern "C" {

int VXDBIsRunning(void) {
  if (!catclient::Usable()) return 0;
  catclient::LoginSettings settings = catclient::ReadLoginSettings(catclient::Platform());
  return s_ping(settings.server.c_str(), catclient::Ctx().computer.c_str(), 1, 1024, nullptr, 0) == 0
             ? 1
             : 0;
}

int VXDBConnectToDBServer(void) {
  if (!catclient::Usable()) return 0;
  return 1;
}

int VXDBDisconnectFromDBServer(void) { return 0; }

int16_t VXDBLogin(int16_t* session) {
  if (!catclient::Usable()) return catclient::kNotDone;
  catclient::LoginSettings settings = catclient::ReadLoginSettings(catclient::Platform());
  int16_t status = 0;
  for (int attempt = 1; attempt <= kLoginAttempts; ++attempt) {
    status = s_login(settings.server.c_str(), settings.user.c_str(), settings.password.c_str(), session);
    if (status == 0) break;
    if (attempt < kLoginAttempts) catclient::Platform().clock().Sleep(kLoginPauseMs);
  }
  AfterLogin(status, session ? *session : 0);
  return status;
}

int16_t VXDBLoginToComputer(const char* computer, int16_t* session) {
  if (!catclient::Usable()) return catclient::kNotDone;
  catclient::LoginSettings settings = catclient::ReadLoginSettings(catclient::Platform());
  std::string server = catclient::ServerAtComputer(settings.server, computer);
  int16_t status = s_login(server.c_str(), settings.user.c_str(), settings.password.c_str(), session);
  AfterLogin(status, session ? *session : 0);
  return status;
}

int16_t VXDBShutDownServer(void) {
  if (!catclient::Usable()) return catclient::kNotDone;
  catclient::LoginSettings settings = catclient::ReadLoginSettings(catclient::Platform());
  return s_shutdown(settings.server.c_str(), settings.user.c_str(), settings.password.c_str());
}

void* VXDBGetDBSemaphoreHandle(void) {
  if (!catclient::Usable()) return nullptr;
  return catclient::Ctx().backup_db.get();
}

uint32_t VXDBRaiseDBSemaphore(void* semaphore, int32_t count, int32_t* previous) {
  if (previous) *previous = 0;
  if (!catclient::IsBackupDbHandle(semaphore)) return plat::kErrInvalidHandle;
  plat::NamedSemaphore* backup_db = catclient::Ctx().backup_db.get();
  if (!backup_db) return plat::kErrInvalidHandle;
  if (count < 1) return plat::kErrInvalidParameter;
  return backup_db->Release(count, previous);
}

uint32_t VXDBLowerDBSemaphore(void* semaphore, uint32_t timeout_ms) {
  if (!catclient::IsBackupDbHandle(semaphore)) return plat::kErrInvalidHandle;
  plat::NamedSemaphore* backup_db = catclient::Ctx().backup_db.get();
  if (!backup_db) return plat::kErrInvalidHandle;
  std::uint32_t r = backup_db->Wait(timeout_ms);
  if (r == plat::kWaitFailed) {
    plat::Status error = plat::LastError();
    return error != plat::kSuccess ? error : plat::kErrInvalidHandle;
  }
  return r;
}

char* VXDBGetLastErrorText(char* buffer, uint32_t size) {
  return catclient::VXDBGetLastErrorTextFor(plat::LastError(), buffer, size);
}

char* VXDBGetLastDBErrorText(char* buffer, int16_t size, int16_t session) {
  if (!buffer || size <= 0) return buffer;
  // The result of d_errinfo is not checked, so the text starts out empty and its last byte is set
  // to zero afterwards.
  buffer[0] = '\0';
  d_errinfo(buffer, size, session);
  buffer[size - 1] = '\0';
  return buffer;
}

const char* VXDBMBNextChar(const char* text) {
  if (!text) return text;
  // A multibyte character of the current locale is stepped over whole; a
  // byte that starts none counts as one character.
  int length = std::mblen(text, MB_CUR_MAX);
  // Puts mblen back in its initial shift state, so this character cannot influence the next call.
  std::mblen(nullptr, 0);
  // mblen gives -1 for an invalid sequence and 0 at the terminator, and both step one byte, so a
  // caller must stop at the terminator before calling again.
  return text + (length > 1 ? length : 1);
}

}  // extern "C"
