// Reading and writing the per-application configuration files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/config_records.h"
#include "common/settings.h"
#include "plat/platform.h"

namespace alertcommon {

// The whole content of one <app>.CFG file.
struct AppConfig {
  static constexpr std::size_t kHeaderSize =
      MethodEnableFlags::kSize + RecipientCounts::kSize + MethodSettings::kSize;  // 4052

  MethodEnableFlags flags;
  RecipientCounts counts;
  MethodSettings settings;
  std::vector<BroadcastRecipient> broadcast;
  std::vector<PagerRecipient> pagers;
  std::vector<EmailRecipient> email;
  std::vector<SnmpManager> snmp;
  std::vector<PrintQueueRecipient> print_queues;

  // The empty configuration: all zero, with the scrambled form of an empty
  // text in both scrambled fields.
  static AppConfig Empty();

  // The number of recipients of a slot's list, as held here.
  int ListSize(int slot) const;
  // Sets counts from the list sizes, as they are written.
  void SyncCounts();

  // The file's bytes, and a decoder that takes whatever a file holds: a
  // short file yields what is there, a count beyond the file's end yields the
  // records present, and nothing is read past `size`.
  std::string Encode() const;
  static AppConfig Decode(const std::uint8_t* data, std::size_t size);
};

enum class LoadResult { kOk, kMissingFile, kNoMemory };

// What one method gets from LoadMethodConfig: the configuration that
// served it (its own application's or the default's), with the e-mail
// password descrambled in this copy.
struct MethodConfig {
  std::string application;  // where the list came from: the application or "ALERT"
  AppConfig config;
  std::string email_password;  // descrambled
  int count = 0;               // recipients in the slot's list
};

inline constexpr const char* kDefaultApplication = "ALERT";
inline constexpr const char* kModemFileName = "TMBYALRT.CFG";
inline constexpr std::size_t kMaxApplicationName = 8;

class ConfigStore {
 public:
  // `home` is the Home directory as a Windows path ("C:\ALERT").
  ConfigStore(const plat::Platform& platform, std::string home);

  // Reads <Home>\<application>.CFG. A missing file, and an application name
  // that could leave the home directory (a separator, "..", more than 8
  // characters), give kMissingFile and the empty configuration.
  LoadResult LoadAppConfig(std::string_view application, AppConfig* out) const;

  // Replaces the file atomically (owner read and write only), same bytes as
  // written in place would be. Counts follow the list sizes.
  plat::Status SaveAppConfig(std::string_view application, const AppConfig& config) const;

  // The slot's recipients with the fall-back to "ALERT": false when neither
  // the application nor the default configuration enables the slot with
  // recipients.
  bool LoadMethodConfig(std::string_view application, int slot, MethodConfig* out) const;

  // The modem port name; false when the file is missing or the name empty.
  bool LoadModemSetup(std::string* port) const;
  // The manager's side: the 512 bytes as read (zero when missing) ...
  ModemSetup ReadModemSetup() const;
  // ... and written back whole.
  plat::Status SaveModemSetup(const ModemSetup& setup) const;

  // The native path of <Home>\<name>.
  std::string NativePath(std::string_view fileName) const;
  const std::string& home() const { return home_; }

  // True for a name that may become a file name below Home.
  static bool IsSafeApplicationName(std::string_view application);

 private:
  const plat::Platform& platform_;
  std::string home_;
};

}  // namespace alertcommon
