// The library's process-wide state: the platform it runs on, the local
// computer name and the four named objects shared with the other processes
// of the product.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/named_mutex.h"
#include "plat/named_semaphore.h"
#include "plat/platform.h"

namespace catclient {

inline constexpr const char* kModuleName = "CATCLIENT.DLL";
inline constexpr const char* kBackupDbName = "BackupDB";
inline constexpr const char* kTapeEngineMutexName = "TapeEngineMutex";
inline constexpr const char* kTapeIdMutexName = "TapeIDMutex";
inline constexpr const char* kQueueMutexName = "QueueMutex";
inline constexpr int kBackupDbMaximum = 100;

// Event codes of the logging library.
inline constexpr unsigned kEventFailure = 4001;
inline constexpr unsigned kEventNoDescriptor = 4002;
inline constexpr unsigned kEventNoAccessList = 4003;

// What a function that answers a status returns when it did not do its
// work for a reason of its own (the library did not load, a lock was not
// had in time, a request had no room): the status the login failure and
// the queue lock's time-out already have.
inline constexpr std::int16_t kNotDone = -1;

struct Context {
  const plat::Platform* platform = nullptr;
  std::string computer;  // the local computer name, at most 15 characters
  std::unique_ptr<plat::NamedSemaphore> backup_db;
  std::unique_ptr<plat::NamedMutex> tape_engine;
  std::unique_ptr<plat::NamedMutex> tape_id;
  std::unique_ptr<plat::NamedMutex> queue;
  // The last load failed: the library refuses all work.
  std::atomic<bool> load_failed{false};
  // The process the objects were opened in; 0 before a load.
  std::atomic<pid_t> objects_pid{0};
  // The "BackupDB" handles of this process's ancestors, from before they
  // forked it: kept, so that a handle a caller took before the fork stays
  // valid memory (its own calls fail: handles do not survive fork) and the
  // library's C functions take it for the semaphore opened here.
  std::vector<std::unique_ptr<plat::NamedSemaphore>> inherited_backup_db;
};

// The state; before Load its platform is the process's default one.
Context& Ctx();
const plat::Platform& Platform();

// The directory of the file that holds this library's code, "" when its
// path has none.
std::string LibraryDirectory();

// What loading the library does: false, with event 4002 or 4003 logged,
// when the objects' shared directory cannot be made usable by everyone;
// the library then refuses all work (Usable() is false) until a load
// succeeds.
bool Load(const plat::Platform& platform);
// Whether the library may work in this process: false after a failed
// load. In a child made by fork (handles of named objects do not survive
// it) the first call opens the four objects again, and the pending format
// requests, which are the parent's, stay with the parent.
bool Usable();
// Whether `handle` is this process's "BackupDB" handle, or one that its
// parent had before the fork.
bool IsBackupDbHandle(const void* handle);
// Closes the four objects.
void Unload();

}  // namespace catclient
