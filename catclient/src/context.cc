#include "context.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <new>
#include <utility>

#include "format_queue.h"
#include "outside.h"
#include "plat/file.h"
#include "plat/kernel_object.h"
#include "plat/sysinfo.h"

namespace catclient {

Context& Ctx() {
  // Never destroyed: the library's unload closes the objects, whatever
  // order the process's exit runs destructors in.
  static Context* context = new Context;
  return *context;
}

const plat::Platform& Platform() {
  Context& c = Ctx();
  return c.platform ? *c.platform : plat::Platform::Default();
}

namespace {

void LogLoadFailure(unsigned code) {
  char text[256];
  VXDBGetLastErrorTextFor(plat::LastError(), text, sizeof text);
  LogEvent(code, kModuleName, text);
}

// The access-for-everyone descriptor of the named objects: their shared
// directory, open to every user of the machine (sticky, as /tmp is, so
// nobody removes another's objects).
bool PrepareSharedAccess(const plat::Platform& platform) {
  std::string dir = plat::KernelObjectDir(platform.root());
  plat::Status st = plat::CreateDirectories(dir, 0777);
  struct stat sb;
  if (::stat(dir.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) {
    plat::SetLastError(st != plat::kSuccess ? st : plat::kErrPathNotFound);
    LogLoadFailure(kEventNoDescriptor);
    return false;
  }
  // Only the directory's owner can widen it; for anyone else it is enough
  // that it is already open to all.
  if ((sb.st_mode & 01777) != 01777 && ::chmod(dir.c_str(), 01777) != 0) {
    plat::SetLastError(plat::FromErrno(errno));
    LogLoadFailure(kEventNoAccessList);
    return false;
  }
  return true;
}

// Opens (or creates) the four named objects, replacing those held.
void OpenObjects(const plat::Platform& platform, Context& c) {
  plat::KernelObjectOptions everyone;
  everyone.everyone = true;
  // Failures here are not fatal: a function that needs a missing object
  // reports its work as not done, as on a lock time-out.
  c.backup_db.reset();
  c.queue.reset();
  c.tape_id.reset();
  c.tape_engine.reset();
  plat::NamedSemaphore::Create(platform, kBackupDbName, 0, kBackupDbMaximum, everyone, &c.backup_db);
  plat::NamedMutex::Create(platform, kQueueMutexName, false, everyone, &c.queue);
  plat::NamedMutex::Create(platform, kTapeIdMutexName, false, everyone, &c.tape_id);
  plat::NamedMutex::Create(platform, kTapeEngineMutexName, false, everyone, &c.tape_engine);
  c.objects_pid = ::getpid();
}

// Serialises loading and the reopening after fork. Constant-initialised
// (the load runs before the library's dynamic initialisers), and made anew
// in every child: a thread of the parent may have held it at the fork.
std::mutex fork_mutex;

void RenewForkMutexInChild() { new (&fork_mutex) std::mutex; }

}  // namespace

std::string LibraryDirectory() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&LibraryDirectory), &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool Load(const plat::Platform& platform) {
  static std::once_flag at_fork;
  std::call_once(at_fork, [] { pthread_atfork(nullptr, nullptr, RenewForkMutexInChild); });
  Context& c = Ctx();
  std::lock_guard<std::mutex> lock(fork_mutex);
  c.platform = &platform;
  c.computer = plat::ComputerName();
  if (c.computer.size() > 15) c.computer.resize(15);
  if (!PrepareSharedAccess(platform)) {
    c.load_failed = true;
    Unload();
    return false;
  }
  c.load_failed = false;
  OpenObjects(platform, c);
  return true;
}

bool Usable() {
  Context& c = Ctx();
  if (c.load_failed) return false;
  const pid_t self = ::getpid();
  const pid_t opened = c.objects_pid;
  if (opened == 0 || opened == self) return true;
  std::lock_guard<std::mutex> lock(fork_mutex);
  if (c.objects_pid != self) {
    if (c.backup_db) c.inherited_backup_db.push_back(std::move(c.backup_db));
    Queue().Clear();
    OpenObjects(Platform(), c);
  }
  return !c.load_failed;
}

bool IsBackupDbHandle(const void* handle) {
  if (!handle || !Usable()) return false;
  Context& c = Ctx();
  std::lock_guard<std::mutex> lock(fork_mutex);
  if (handle == c.backup_db.get()) return true;
  return std::any_of(c.inherited_backup_db.begin(), c.inherited_backup_db.end(),
                     [&](const std::unique_ptr<plat::NamedSemaphore>& old) { return old.get() == handle; });
}

void Unload() {
  Context& c = Ctx();
  c.backup_db.reset();
  c.tape_engine.reset();
  c.tape_id.reset();
  c.queue.reset();
  c.inherited_backup_db.clear();
  c.objects_pid = 0;
}

}  // namespace catclient
