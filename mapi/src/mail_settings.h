// The settings of the mail library: profiles, the default profile, the
// address book and the stored credentials (layout in vxmapi/mapi.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/error.h"
#include "plat/registry.h"
#include "plat/root.h"

namespace vxmapi {

enum class TlsMode : std::uint32_t { kNone = 0, kTry = 1, kRequired = 2 };

struct MailProfile {
  std::string name;       // as stored
  std::string smtp_url;
  TlsMode tls = TlsMode::kNone;
  std::string sender;     // user@domain
  std::string user_name;  // empty: the server takes no AUTH
  std::string ca_file;
  std::uint32_t timeout_seconds = 60;

  bool needs_login() const { return !user_name.empty(); }
};

struct AddressBookEntry {
  std::string display_name;
  std::string address;
};

inline constexpr std::uint32_t kDefaultTimeoutSeconds = 60;
inline constexpr std::size_t kMaxProfileName = 48;  // what the alert configuration can hold
inline constexpr std::size_t kMaxPassword = 256;

class MailSettings {
 public:
  explicit MailSettings(const plat::Root& root);

  // A profile by name, ignoring case; false when there is none.
  bool FindProfile(std::string_view name, MailProfile* out) const;
  std::vector<MailProfile> Profiles() const;
  // Creates or replaces; kErrInvalidName for a name that cannot be a key
  // or a file name, kErrInvalidParameter for an unusable URL or address.
  plat::Status SaveProfile(const MailProfile& profile) const;
  // Removes the profile and its stored credentials.
  plat::Status RemoveProfile(std::string_view name) const;

  std::string DefaultProfile() const;  // "" when none is set
  plat::Status SetDefaultProfile(std::string_view name) const;

  bool FindAddress(std::string_view display_name, AddressBookEntry* out) const;
  std::vector<AddressBookEntry> AddressBook() const;
  plat::Status SaveAddress(const AddressBookEntry& entry) const;
  plat::Status RemoveAddress(std::string_view display_name) const;

  // The stored password of a profile: written with mode 0600 in a 0700
  // directory, replaced atomically. Never logged or shown.
  plat::Status StoreCredentials(std::string_view profile, std::string_view password) const;
  bool LoadCredentials(std::string_view profile, std::string* password) const;
  bool HasCredentials(std::string_view profile) const;
  plat::Status RemoveCredentials(std::string_view profile) const;

  std::string CredentialsPath(std::string_view profile) const;

  // A name usable as a registry key and as a file name.
  static bool IsValidName(std::string_view name);
  // "user@domain" without spaces, angle brackets, quotes or line breaks.
  static bool IsValidAddress(std::string_view address);
  // smtp:// or smtps:// with a host.
  static bool IsValidSmtpUrl(std::string_view url);

 private:
  plat::Root root_;
  plat::Registry registry_;
};

}  // namespace vxmapi
