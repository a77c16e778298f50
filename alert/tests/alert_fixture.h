// A service context on a temporary root with the default paths in place:
// Home and EVENTLOG at C:\ALERT, the log at C:\ALERT\LOG\ALERT.LOG.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "alert_record.h"
#include "plat/test_root.h"
#include "service_context.h"

namespace alert::testing {

inline AlertRecord MakeRecord(std::int32_t id, std::uint16_t actions, std::uint16_t priority,
                              const std::string& application, const std::string& message) {
  AlertRecord r;
  r.id = id;
  r.actions = actions;
  r.priority = priority;
  r.application.Set(application);
  r.message.Set(message);
  r.message_length = static_cast<std::uint16_t>(message.size() + 1);
  return r;
}

// The empty configuration with `slot` enabled.
inline alertcommon::AppConfig EnabledConfig(int slot) {
  alertcommon::AppConfig config = alertcommon::AppConfig::Empty();
  config.flags.bytes[slot] = 1;
  return config;
}

inline std::string EncodeRecord(const AlertRecord& r) {
  std::string bytes(AlertRecord::kSize, '\0');
  r.Encode(reinterpret_cast<std::uint8_t*>(bytes.data()));
  return bytes;
}

class AlertFixture : public ::testing::Test {
 protected:
  AlertFixture()
      : home_(root_.dir() + "/drive_c/ALERT"),
        context_(root_.platform(), "C:\\ALERT", "C:\\ALERT\\LOG\\ALERT.LOG") {
    std::filesystem::create_directories(home_ + "/LOG");
  }

  // The native path of a file in Home.
  std::string InHome(const std::string& name) const { return home_ + "/" + name; }

  // Writes <name>.DAT then <name>.ACF, both with last-write time `unix_seconds`.
  void WritePair(const std::string& name, const std::string& dat, std::int64_t unix_seconds) {
    WriteFile(name + ".DAT", dat, unix_seconds);
    WriteFile(name + ".ACF", std::string(24, 'x'), unix_seconds);
  }
  void WriteFile(const std::string& name, const std::string& content, std::int64_t unix_seconds) {
    root_.Write("drive_c/ALERT/" + name, content);
    SetTime(InHome(name), unix_seconds);
  }
  static void SetTime(const std::string& path, std::int64_t unix_seconds) {
    using namespace std::chrono;
    auto t = std::filesystem::file_time_type::clock::from_sys(
        sys_seconds(seconds(unix_seconds)));
    std::filesystem::last_write_time(path, t);
  }

  std::string Log() const { return plat::TestRoot::Read(home_ + "/LOG/ALERT.LOG"); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(InHome(name)); }

  plat::TestRoot root_;
  std::string home_;
  ServiceContext context_;
};

}  // namespace alert::testing
