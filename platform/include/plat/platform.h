// Everything a component needs of the platform, injected as one object.
//
// Programs build one Platform from the environment; tests build one on a
// temporary root with a fake clock and event log.
#pragma once

#include <string>
#include <string_view>

#include "plat/clock.h"
#include "plat/eventlog.h"
#include "plat/paths.h"
#include "plat/registry.h"
#include "plat/root.h"

namespace plat {

class Platform {
 public:
  Platform(Root root, Clock& clock, EventLog& events);
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // The real system: root from the environment, system clock, the event
  // log under <root>/log (and syslog where there is one).
  static Platform& Default();

  const Root& root() const { return root_; }
  const Registry& registry() const { return registry_; }
  const PathMap& paths() const { return paths_; }
  Clock& clock() const { return clock_; }
  EventLog& events() const { return events_; }

  // A Windows path as a native one.
  std::string Native(std::string_view path) const { return paths_.ToNative(path); }

 private:
  Root root_;
  Registry registry_;
  PathMap paths_;
  Clock& clock_;
  EventLog& events_;
};

}  // namespace plat
