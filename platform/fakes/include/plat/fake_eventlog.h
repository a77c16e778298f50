// An event log for tests that keeps what was reported.
#pragma once

#include <mutex>
#include <vector>

#include "plat/eventlog.h"

namespace plat {

// Report and events() share one vector under mu_, so code under test may report from several
// threads while the test looks on. Events keep the order in which their Report calls took the
// lock.
class FakeEventLog final : public EventLog {
 public:
  struct Event {
    std::string source;
    EventType type;
    std::uint16_t category;
    std::uint32_t event_id;
    std::vector<std::string> strings;
  };

  void Report(const std::string& source, EventType type, std::uint16_t category,
              std::uint32_t event_id, const std::vector<std::string>& strings) override {
    std::lock_guard<std::mutex> lock(mu_);
    events_.push_back({source, type, category, event_id, strings});
  }

  std::vector<Event> events() const {
    std::lock_guard<std::mutex> lock(mu_);
    return events_;
  }

 private:
  // Mutable because the const events() must lock it too.
  mutable std::mutex mu_;
  std::vector<Event> events_;
};

}  // namespace plat
