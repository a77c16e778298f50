// Named blocks of shared memory (CreateFileMapping / OpenFileMapping /
// MapViewOfFile on a name).
//
// A block is the file <run>/shm/<name>, mapped by every process that opens
// it. Its creator keeps it: it holds an open file description lock on it for
// as long as it has the block open, and readers find a block only while
// that lock is held, so a block left behind by a process that died reads as
// missing, as a mapping goes with its last handle on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "plat/error.h"
#include "plat/root.h"

namespace plat {

class SharedBlock {
 public:
  SharedBlock() = default;
  ~SharedBlock() { Close(); }
  SharedBlock(SharedBlock&& other) noexcept;
  SharedBlock& operator=(SharedBlock&& other) noexcept;
  SharedBlock(const SharedBlock&) = delete;
  SharedBlock& operator=(const SharedBlock&) = delete;

  // Creates the block `name` (letters, digits, '_', '-', '.') of `size`
  // bytes, zeroed and writable, kept by this process. kErrAlreadyExists when
  // a live process keeps it; kErrInvalidName for another name.
  static Status Create(const Root& root, const std::string& name, std::size_t size,
                       SharedBlock* out);
  // Maps a kept block read-only: kErrFileNotFound when there is none or its
  // keeper has gone.
  static Status OpenRead(const Root& root, const std::string& name, SharedBlock* out);

  bool is_open() const { return data_ != nullptr; }
  const std::uint8_t* data() const { return data_; }
  // Only for a block this process created.
  std::uint8_t* writable() const { return writable_ ? data_ : nullptr; }
  std::size_t size() const { return size_; }

  // The 32-bit little-endian value at `offset`, read and written whole, so
  // another process never sees half of a change.
  std::uint32_t Load32(std::size_t offset) const;
  void Store32(std::size_t offset, std::uint32_t value) const;
  // Stores `value` at `offset` unless the value there is already later in
  // wrapping order (a count that only grows), without a lock: of writers
  // racing with counts they read at different times, the latest count stays.
  void Raise32(std::size_t offset, std::uint32_t value) const;

  // Unmaps and closes; a created block is removed first, so no new reader
  // finds it (readers that mapped it keep their view).
  void Close();

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  int fd_ = -1;
  bool writable_ = false;
  std::string path_;
};

}  // namespace plat
