#include "context.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>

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

}  // namespace

std::string LibraryDirectory() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&LibraryDirectory), &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool Load(const plat::Platform& platform) {
  Context& c = Ctx();
  c.platform = &platform;
  c.computer = plat::ComputerName();
  if (c.computer.size() > 15) c.computer.resize(15);
  if (!PrepareSharedAccess(platform)) return false;
  plat::KernelObjectOptions everyone;
  everyone.everyone = true;
  // Failures here are not fatal: the functions that need an object that is
  // missing skip their work as they do on a lock time-out.
  plat::NamedSemaphore::Create(platform, kBackupDbName, 0, kBackupDbMaximum, everyone, &c.backup_db);
  plat::NamedMutex::Create(platform, kQueueMutexName, false, everyone, &c.queue);
  plat::NamedMutex::Create(platform, kTapeIdMutexName, false, everyone, &c.tape_id);
  plat::NamedMutex::Create(platform, kTapeEngineMutexName, false, everyone, &c.tape_engine);
  return true;
}

void Unload() {
  Context& c = Ctx();
  c.backup_db.reset();
  c.tape_engine.reset();
  c.tape_id.reset();
  c.queue.reset();
}

}  // namespace catclient
