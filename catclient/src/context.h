// The library's process-wide state: the platform it runs on, the local
// computer name and the four named objects shared with the other processes
// of the product.
#pragma once

#include <memory>
#include <string>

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

struct Context {
  const plat::Platform* platform = nullptr;
  std::string computer;  // the local computer name, at most 15 characters
  std::unique_ptr<plat::NamedSemaphore> backup_db;
  std::unique_ptr<plat::NamedMutex> tape_engine;
  std::unique_ptr<plat::NamedMutex> tape_id;
  std::unique_ptr<plat::NamedMutex> queue;
};

// The state; before Load its platform is the process's default one.
Context& Ctx();
const plat::Platform& Platform();

// The directory of the file that holds this library's code, "" when its
// path has none.
std::string LibraryDirectory();

// What loading the library does: false, with event 4002 or 4003 logged,
// when the objects' shared directory cannot be made usable by everyone.
bool Load(const plat::Platform& platform);
// Closes the four objects.
void Unload();

}  // namespace catclient
