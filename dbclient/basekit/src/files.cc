#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <vector>

#include "basekit.h"
#include "native_path.h"
#include "plat/file.h"
#include "plat/platform.h"

namespace basekit {

std::string NativePath(const char* path) { return plat::Platform::Default().Native(path); }

namespace {

// Handles are small numbers of our own rather than descriptors, so that
// none is ever 0 (which callers read as failure) and all fit in 16 bits.
class HandleTable {
 public:
  int16_t Add(plat::File file) {
    std::lock_guard<std::mutex> lock(mu_);
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (!files_[i]) {
        files_[i] = std::make_unique<plat::File>(std::move(file));
        return static_cast<int16_t>(i + 1);
      }
    }
    if (files_.size() >= 32767) return -1;
    files_.push_back(std::make_unique<plat::File>(std::move(file)));
    return static_cast<int16_t>(files_.size());
  }

  // The open file behind `handle`, or null. Valid until the handle is closed.
  plat::File* Find(int16_t handle) {
    std::lock_guard<std::mutex> lock(mu_);
    if (handle < 1 || static_cast<std::size_t>(handle) > files_.size()) return nullptr;
    return files_[handle - 1].get();
  }

  bool Close(int16_t handle) {
    std::unique_ptr<plat::File> file;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (handle < 1 || static_cast<std::size_t>(handle) > files_.size()) return false;
      file = std::move(files_[handle - 1]);
    }
    return file != nullptr;
  }

 private:
  std::mutex mu_;
  std::vector<std::unique_ptr<plat::File>> files_;
};

HandleTable& Handles() {
  static HandleTable* table = new HandleTable;  // lives as long as the process
  return *table;
}

constexpr std::size_t kMoveChunk = 4096;

}  // namespace
}  // namespace basekit

using basekit::Handles;
using basekit::NativePath;

extern "C" {

int16_t rm_fileOpen(const char* path, uint32_t flags, uint16_t share, uint32_t, uint32_t) {
  if (!path) return -1;
  unsigned access = plat::kRead;
  if (flags & RM_O_RDWR) {
    access = plat::kReadWrite;
  } else if (flags & RM_O_WRONLY) {
    access = plat::kWrite;
  }
  unsigned sharing = share == RM_SH_DENYWR ? plat::kShareRead : plat::kShareReadWrite;
  plat::Disposition disposition = (flags & (RM_O_CREAT | RM_O_TRUNC))
                                      ? plat::Disposition::kCreateAlways
                                      : plat::Disposition::kOpenExisting;
  plat::File file;
  if (plat::File::Open(NativePath(path), access, sharing, disposition, &file) != plat::kSuccess)
    return -1;
  if (flags & RM_O_APPEND) file.Seek(0, SEEK_END);
  return Handles().Add(std::move(file));
}

int16_t rm_fileClose(int16_t handle) { return Handles().Close(handle) ? 0 : -1; }

int32_t rm_fileRead(int16_t handle, void* buffer, uint32_t count) {
  plat::File* file = Handles().Find(handle);
  if (!file || (!buffer && count)) return -1;
  std::size_t done = 0;
  if (file->Read(buffer, count, &done) != plat::kSuccess) return -1;
  return static_cast<int32_t>(done);
}

int32_t rm_fileWrite(int16_t handle, const void* buffer, uint32_t count) {
  plat::File* file = Handles().Find(handle);
  if (!file || (!buffer && count)) return -1;
  if (file->Write(buffer, count) != plat::kSuccess) return -1;
  return static_cast<int32_t>(count);
}

int32_t rm_fileSeek(int16_t handle, int32_t offset) {
  plat::File* file = Handles().Find(handle);
  if (!file || offset < 0) return -1;
  std::int64_t position = 0;
  if (file->Seek(offset, SEEK_SET, &position) != plat::kSuccess) return -1;
  return static_cast<int32_t>(position);
}

int16_t rm_fileRemove(const char* path) {
  if (!path) return -1;
  return ::remove(NativePath(path).c_str()) == 0 ? 0 : -1;
}

int16_t rm_fileRename(const char* old_path, const char* new_path) {
  if (!old_path || !new_path) return -1;
  std::string from = NativePath(old_path);
  std::string to = NativePath(new_path);
  // The C library of the system's original platform never renames over an
  // existing file; callers that want that use rm_fileMove.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::access(to.c_str(), F_OK) == 0) return -1;  // a file system without NOREPLACE
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
}

int16_t rm_fileMove(const char* source, const char* destination) {
  if (!source || !destination) return RM_S_MOVECOPY;
  if (std::string_view(source) == destination) return 0;
  // One rename replaces the destination; removing it first would lose it
  // whenever the source turned out to be missing.
  if (::rename(NativePath(source).c_str(), NativePath(destination).c_str()) == 0) return 0;

  int16_t in = rm_fileOpen(source, 0, 0, 0, 0);
  if (in <= 0) return RM_S_MOVECOPY;
  int16_t out = rm_fileOpen(destination, RM_O_RDWR | RM_O_CREAT | RM_O_TRUNC, 0, 0, 0);
  if (out <= 0) {
    rm_fileClose(in);
    return RM_S_MOVECOPY;
  }
  char chunk[basekit::kMoveChunk];
  bool copied = true;
  for (;;) {
    int32_t n = rm_fileRead(in, chunk, sizeof chunk);
    if (n == 0) break;
    // A failed read or write must not end in removing the only full copy.
    if (n < 0 || rm_fileWrite(out, chunk, static_cast<uint32_t>(n)) != n) {
      copied = false;
      break;
    }
  }
  rm_fileClose(in);
  rm_fileClose(out);
  if (!copied) {
    rm_fileRemove(destination);
    return RM_S_MOVECOPY;
  }
  rm_fileRemove(source);
  return 0;
}

}  // extern "C"
