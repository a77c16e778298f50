#include "plat/platform.h"

namespace plat {

Platform::Platform(Root root, Clock& clock, EventLog& events)
    : root_(std::move(root)),
      registry_(root_.RegistryDir()),
      paths_(root_, &registry_),
      clock_(clock),
      events_(events) {}

Platform& Platform::Default() {
  static Root root = Root::FromEnvironment();
  static SystemEventLog events(root.dir + "/log");
  static Platform platform(root, Clock::Default(), events);
  return platform;
}

}  // namespace plat
