// File transfer in blocks, confined to the file area. s_sendfile's block 0
// starts the file afresh (and the directories on its way) and every later
// block is appended; s_recvfile's block n of size s is the s bytes from
// offset n * s.
#include <fcntl.h>
#include <unistd.h>

#include "admin_functions.h"
#include "file_area.h"

namespace quorbis::admin {
namespace {

// What one reply can carry with room to spare.
constexpr std::int16_t kBlockMax = 32000;

std::int16_t AreaStatus(AreaResult result) {
  switch (result) {
    case AreaResult::kOpened: return 0;
    case AreaResult::kRefused: return kPathRefused;
    case AreaResult::kNoFile: return kNoSuchEntry;
    case AreaResult::kNoDirectory: return kNoSuchDirectory;
    case AreaResult::kFailed: break;
  }
  return kStoreFailed;
}

}  // namespace

std::int16_t SendFile(AdminRequest& r) {
  std::string dir, name;
  std::int16_t block = 0, length = 0;
  Bytes data;
  if (!r.Text(&dir) || !r.Text(&name) || !r.Short(&block) || !r.Block(&data) || !r.Short(&length) || !r.End() ||
      block < 0 || length < 0 || static_cast<std::size_t>(length) > data.size())
    return kBadArguments;
  if (!LeavesMinFreeSpace(MinFreeSpace(r.server.settings), r.server.settings.files_dir,
                          static_cast<std::uint64_t>(length)))
    return kBelowMinFreeSpace;
  int flags = O_WRONLY | (block == 0 ? O_CREAT | O_TRUNC : O_APPEND);
  // A file started afresh may start a directory too; a later block needs
  // the file its first one made.
  int fd = -1;
  if (std::int16_t st = AreaStatus(OpenInArea(r.server.settings.files_dir, dir, name, flags, &fd, block == 0)))
    return st;
  std::size_t done = 0;
  while (done < static_cast<std::size_t>(length)) {
    ssize_t n = ::write(fd, data.data() + done, static_cast<std::size_t>(length) - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == static_cast<std::size_t>(length) ? 0 : kStoreFailed;
}

std::int16_t RecvFile(AdminRequest& r) {
  std::string dir, name;
  std::int16_t block = 0, size = 0;
  if (!r.Text(&dir) || !r.Text(&name) || !r.Short(&block) || !r.Short(&size) || !r.End() || block < 0 ||
      size <= 0)
    return kBadArguments;
  if (size > kBlockMax) size = kBlockMax;
  int fd = -1;
  if (std::int16_t st = AreaStatus(OpenInArea(r.server.settings.files_dir, dir, name, O_RDONLY, &fd))) return st;
  Bytes data(static_cast<std::size_t>(size));
  ssize_t n = ::pread(fd, data.data(), data.size(), static_cast<off_t>(block) * size);
  ::close(fd);
  if (n < 0) return kStoreFailed;
  data.resize(static_cast<std::size_t>(n));
  r.PutBytes(std::move(data));
  r.PutShort(static_cast<std::int16_t>(n));
  return 0;
}

}  // namespace quorbis::admin
