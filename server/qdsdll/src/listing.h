// A listing computed whole when its first page is asked for and handed out
// page by page: fixed-size records, the request values that started it,
// and how far the pages have come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qdsdll {

class Listing {
 public:
  // Starts a listing of `records` (`count` records of `record_size` bytes)
  // for the request values `key`.
  void Start(std::string key, std::size_t record_size, const void* records, std::uint32_t count);
  // Whether a listing for `key` is under way.
  bool Continues(const std::string& key) const { return started_ && key == key_; }
  // The next `page_size` records at most (none once all have gone); the
  // listing ends after a short page.
  std::string NextPage(std::uint32_t page_size, std::uint32_t* count);
  void Clear();

 private:
  bool started_ = false;
  std::string key_;
  std::size_t record_size_ = 0;
  std::string records_;
  std::size_t next_ = 0;  // byte offset of the next record to hand out
};

}  // namespace qdsdll
