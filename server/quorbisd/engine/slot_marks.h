// The slot marks of one connection's transaction, kept in memory: the
// highest slot known of each file (asked of the file once, the
// transaction's own new records counted) and the marks it raised, which
// the storage writes once, at the commit.
#pragma once

#include <cstdint>
#include <map>

namespace quorbis::eqdm {

class SlotMarks {
 public:
  // The highest slot of `file` when known; false when the file must be asked.
  bool Known(uint8_t file, uint32_t* slot) const {
    auto it = highest_.find(file);
    if (it == highest_.end()) return false;
    *slot = it->second;
    return true;
  }
  // What the file says its highest slot is, with the marks raised here
  // counted; known from now on.
  uint32_t Learn(uint8_t file, uint32_t stored) {
    if (auto it = raised_.find(file); it != raised_.end() && it->second > stored) stored = it->second;
    highest_[file] = stored;
    return stored;
  }
  // A new record's slot (a mark raised in a change that was rolled back
  // may stay raised: a slot is skipped, never reused).
  void Raise(uint8_t file, uint32_t slot) {
    uint32_t& raised = raised_[file];
    if (slot > raised) raised = slot;
    if (auto it = highest_.find(file); it != highest_.end() && slot > it->second) it->second = slot;
  }
  const std::map<uint8_t, uint32_t>& raised() const { return raised_; }
  void ClearRaised() { raised_.clear(); }
  void ForgetKnown() { highest_.clear(); }
  void Forget() {
    ForgetKnown();
    ClearRaised();
  }

 private:
  std::map<uint8_t, uint32_t> highest_;
  std::map<uint8_t, uint32_t> raised_;
};

}  // namespace quorbis::eqdm
