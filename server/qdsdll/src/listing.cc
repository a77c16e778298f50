#include "listing.h"

#include <algorithm>

namespace qdsdll {

void Listing::Start(std::string key, std::size_t record_size, const void* records, std::uint32_t count) {
  started_ = true;
  key_ = std::move(key);
  record_size_ = record_size;
  records_.assign(static_cast<const char*>(records), record_size * count);
  next_ = 0;
}

std::string Listing::NextPage(std::uint32_t page_size, std::uint32_t* count) {
  *count = 0;
  if (!started_ || record_size_ == 0) return {};
  const std::size_t left = (records_.size() - next_) / record_size_;
  *count = static_cast<std::uint32_t>(std::min<std::size_t>(left, page_size));
  std::string page = records_.substr(next_, *count * record_size_);
  next_ += page.size();
  // A short page tells the client the listing is complete; nothing more
  // follows it, so it is not kept.
  if (*count < page_size) Clear();
  return page;
}

void Listing::Clear() {
  started_ = false;
  key_.clear();
  records_.clear();
  records_.shrink_to_fit();
  record_size_ = 0;
  next_ = 0;
}

}  // namespace qdsdll
