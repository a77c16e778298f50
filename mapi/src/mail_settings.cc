/*
 * Keeps mail profiles and address-book entries as registry keys below one settings key, and the
 * password of a profile in a file of its own below the installation root. The find, save and
 * remove methods check a name with IsValidName before it becomes part of a key or file path, and
 * the two listing methods enumerate subkeys and pass each name to the matching find method. No
 * settings are cached in the object: a call opens the key it needs, so a change shows at the next
 * call. Profile and password are tied together by name alone, whatever its case.
 */
#include "mail_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "plat/file.h"
#include "vxmapi/mapi.h"

namespace vxmapi {

namespace {

constexpr const char* kProfilesKey = "Profiles";
constexpr const char* kAddressBookKey = "AddressBook";
constexpr const char* kDefaultProfileValue = "DefaultProfile";
constexpr const char* kSmtpUrlValue = "SmtpUrl";
constexpr const char* kTlsValue = "Tls";
constexpr const char* kSenderValue = "Sender";
constexpr const char* kUserNameValue = "UserName";
constexpr const char* kCaFileValue = "CaFile";
constexpr const char* kTimeoutValue = "TimeoutSeconds";
constexpr const char* kAddressValue = "Address";

// With b empty the path stops at the container key, which the listing and removing methods open.
// Neither part is checked here, so b must have passed IsValidName: a backslash in it would reach a
// deeper key.
std::string Sub(const char* a, std::string_view b = {}) {
  std::string out = std::string(VXMAPI_SETTINGS_KEY) + "\\" + a;
  if (!b.empty()) {
    out += "\\";
    out += b;
  }
  return out;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

plat::Status CreateKey(const plat::Registry& reg, const std::string& path, plat::RegKey* key) {
  return reg.CreateKey(plat::Hive::kLocalMachine, path, "", plat::REG_OPTION_NON_VOLATILE,
                       plat::KEY_ALL_ACCESS, key);
}

// The last component of an open key's name: the spelling it was created
// with, whatever case it was opened by.
std::string LeafName(const plat::RegKey& key) {
  const std::string& name = key.name();
  // When the name holds no backslash, rfind gives npos, npos + 1 wraps to 0 and the whole name is
  // returned.
  return name.substr(name.rfind('\\') + 1);
}

std::vector<std::string> SubKeys(const plat::Registry& reg, const std::string& path) {
  plat::RegKey key;
  std::vector<std::string> names;
  // A key that cannot be opened gives an empty list, so callers see a missing container as one
  // without entries.
  if (reg.OpenKey(plat::Hive::kLocalMachine, path, plat::KEY_READ, &key) == plat::kSuccess) {
    key.EnumSubKeys(&names);
  }
  return names;
}

}  // namespace

MailSettings::MailSettings(const plat::Root& root) : root_(root), registry_(root.RegistryDir()) {}

// The length is counted in bytes. Slashes are refused because they separate path components, "."
// and ".." because they name directories. Blanks are refused only at the ends, so "Night shift" is
// valid, and bytes from 0x80 up pass.
bool MailSettings::IsValidName(std::string_view name) {
  if (name.empty() || name.size() > kMaxProfileName || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '\\' || c == '/') return false;
  }
  return name.front() != ' ' && name.back() != ' ';
}

bool MailSettings::IsValidAddress(std::string_view address) {
  std::size_t at = address.find('@');
  // "a@b" passes with at = 1, since 2 is below the size of 3; "a@" fails because 2 is not below 2,
  // and "@b" because at is 0.
  if (address.size() > 254 || at == std::string_view::npos || at == 0 ||
      at + 1 >= address.size() || address.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  // Addresses are later written between angle brackets in headers and SMTP commands, where a
  // bracket, blank or line break would end or split them.
  for (unsigned char c : address) {
    if (c <= 0x20 || c >= 0x7F || c == '<' || c == '>' || c == '"' || c == ',' || c == ';' ||
        c == '(' || c == ')' || c == '\\') {
      return false;
    }
  }
  return true;
}

bool MailSettings::IsValidSmtpUrl(std::string_view url) {
  for (std::string_view scheme : {"smtp://", "smtps://"}) {
    if (url.size() > scheme.size() && url.substr(0, scheme.size()) == scheme) {
      for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7F) return false;
      }
      return url[scheme.size()] != '/';
    }
  }
  return false;
}

bool MailSettings::FindProfile(std::string_view name, MailProfile* out) const {
  if (!IsValidName(name)) return false;
  plat::RegKey key;
  if (registry_.OpenKey(plat::Hive::kLocalMachine, Sub(kProfilesKey, name), plat::KEY_READ,
                        &key) != plat::kSuccess) {
    return false;
  }
  // Filled locally and copied out at the end, so a false return leaves the caller's profile
  // untouched.
  MailProfile p;
  p.name = LeafName(key);
  key.QueryString(kSmtpUrlValue, &p.smtp_url);
  key.QueryString(kSenderValue, &p.sender);
  key.QueryString(kUserNameValue, &p.user_name);
  key.QueryString(kCaFileValue, &p.ca_file);
  std::uint32_t v = 0;
  // A number out of range is ignored, not reported: Tls 7 keeps kNone, and a timeout of 0 or 5000
  // keeps the 60 seconds of MailProfile.
  if (key.QueryDword(kTlsValue, &v) == plat::kSuccess && v <= 2) p.tls = static_cast<TlsMode>(v);
  if (key.QueryDword(kTimeoutValue, &v) == plat::kSuccess && v > 0 && v <= 3600) {
    p.timeout_seconds = v;
  }
  *out = p;
  return true;
}

std::vector<MailProfile> MailSettings::Profiles() const {
  std::vector<MailProfile> out;
  for (const std::string& name : SubKeys(registry_, Sub(kProfilesKey))) {
    MailProfile p;
    if (FindProfile(name, &p)) out.push_back(p);
  }
  return out;
}

plat::Status MailSettings::SaveProfile(const MailProfile& p) const {
  if (!IsValidName(p.name)) return plat::kErrInvalidName;
  if (!IsValidSmtpUrl(p.smtp_url) || !IsValidAddress(p.sender) ||
      static_cast<std::uint32_t>(p.tls) > 2) {
    return plat::kErrInvalidParameter;
  }
  // The cast matters where char is signed: without it, bytes from 0x80 up would be negative and be
  // refused as control characters.
  for (char c : p.user_name + p.ca_file) {
    if (static_cast<unsigned char>(c) < 0x20) return plat::kErrInvalidParameter;
  }
  plat::RegKey key;
  plat::Status st = CreateKey(registry_, Sub(kProfilesKey, p.name), &key);
  if (st != plat::kSuccess) return st;
  if ((st = key.SetString(kSmtpUrlValue, p.smtp_url)) != plat::kSuccess) return st;
  if ((st = key.SetString(kSenderValue, p.sender)) != plat::kSuccess) return st;
  if ((st = key.SetString(kUserNameValue, p.user_name)) != plat::kSuccess) return st;
  if ((st = key.SetDword(kTlsValue, static_cast<std::uint32_t>(p.tls))) != plat::kSuccess) {
    return st;
  }
  if ((st = key.SetDword(kTimeoutValue, p.timeout_seconds)) != plat::kSuccess) return st;
  // No CA file is stored as a missing value, so a path from an earlier save has to be deleted. The
  // result is ignored because there may have been none.
  if (p.ca_file.empty()) {
    key.DeleteValue(kCaFileValue);
    return plat::kSuccess;
  }
  return key.SetString(kCaFileValue, p.ca_file);
}

plat::Status MailSettings::RemoveProfile(std::string_view name) const {
  if (!IsValidName(name)) return plat::kErrInvalidName;
  plat::RegKey key;
  plat::Status st = registry_.OpenKey(plat::Hive::kLocalMachine, Sub(kProfilesKey),
                                      plat::KEY_ALL_ACCESS, &key);
  if (st != plat::kSuccess) return st;
  st = key.DeleteTree(name);
  if (st != plat::kSuccess) return st;
  // Done only once the key is gone, so a failed removal leaves the profile with its password. The
  // result is dropped, since a profile without login may have no file.
  RemoveCredentials(name);
  return plat::kSuccess;
}

std::string MailSettings::DefaultProfile() const {
  plat::RegKey key;
  std::string name;
  if (registry_.OpenKey(plat::Hive::kLocalMachine, VXMAPI_SETTINGS_KEY, plat::KEY_READ, &key) ==
      plat::kSuccess) {
    key.QueryString(kDefaultProfileValue, &name);
  }
  return name;
}

plat::Status MailSettings::SetDefaultProfile(std::string_view name) const {
  // An empty name is let through: storing it clears the default.
  if (!name.empty() && !IsValidName(name)) return plat::kErrInvalidName;
  plat::RegKey key;
  plat::Status st = CreateKey(registry_, VXMAPI_SETTINGS_KEY, &key);
  if (st != plat::kSuccess) return st;
  return key.SetString(kDefaultProfileValue, name);
}

bool MailSettings::FindAddress(std::string_view display_name, AddressBookEntry* out) const {
  if (!IsValidName(display_name)) return false;
  plat::RegKey key;
  if (registry_.OpenKey(plat::Hive::kLocalMachine, Sub(kAddressBookKey, display_name),
                        plat::KEY_READ, &key) != plat::kSuccess) {
    return false;
  }
  AddressBookEntry e{LeafName(key), ""};
  key.QueryString(kAddressValue, &e.address);
  // Checked again on reading, so an entry with an empty or malformed address counts as not found
  // and AddressBook leaves it out.
  if (!IsValidAddress(e.address)) return false;
  *out = e;
  return true;
}

std::vector<AddressBookEntry> MailSettings::AddressBook() const {
  std::vector<AddressBookEntry> out;
  for (const std::string& name : SubKeys(registry_, Sub(kAddressBookKey))) {
    AddressBookEntry e;
    if (FindAddress(name, &e)) out.push_back(e);
  }
  return out;
}

plat::Status MailSettings::SaveAddress(const AddressBookEntry& e) const {
  if (!IsValidName(e.display_name)) return plat::kErrInvalidName;
  if (!IsValidAddress(e.address)) return plat::kErrInvalidParameter;
  plat::RegKey key;
  plat::Status st = CreateKey(registry_, Sub(kAddressBookKey, e.display_name), &key);
  if (st != plat::kSuccess) return st;
  return key.SetString(kAddressValue, e.address);
}

plat::Status MailSettings::RemoveAddress(std::string_view display_name) const {
  if (!IsValidName(display_name)) return plat::kErrInvalidName;
  plat::RegKey key;
  plat::Status st = registry_.OpenKey(plat::Hive::kLocalMachine, Sub(kAddressBookKey),
                                      plat::KEY_ALL_ACCESS, &key);
  if (st != plat::kSuccess) return st;
  return key.DeleteTree(display_name);
}

// Lower case makes "Alerts" and "alerts" share one file, matching the lookup of profiles. The name
// is not checked here; callers do that first.
std::string MailSettings::CredentialsPath(std::string_view profile) const {
  return root_.dir + "/mail/credentials/" + Lower(profile);
}

plat::Status MailSettings::StoreCredentials(std::string_view profile,
                                            std::string_view password) const {
  if (!IsValidName(profile)) return plat::kErrInvalidName;
  // A NUL is refused because the password later goes to libcurl as a C string, which would end
  // there.
  if (password.size() > kMaxPassword || password.find('\0') != std::string_view::npos) {
    return plat::kErrInvalidParameter;
  }
  std::string dir = root_.dir + "/mail/credentials";
  plat::Status st = plat::CreateDirectories(dir, 0700);
  if (st != plat::kSuccess && st != plat::kErrAlreadyExists && st != plat::kErrFileExists) {
    return st;
  }
  // An older directory may have been made with a wider mode.
  ::chmod(dir.c_str(), 0700);
  return plat::WriteFileAtomic(CredentialsPath(profile), password, 0600);
}

// The file must be regular, owned by the effective user and closed to group and others: 0600 & 077
// is 0 and passes, 0640 & 077 is 040 and fails. The caller cannot tell such a refusal from a
// missing file.
bool MailSettings::LoadCredentials(std::string_view profile, std::string* password) const {
  if (!IsValidName(profile)) return false;
  std::string path = CredentialsPath(profile);
  struct stat sb;
  // A credentials file others could read or change is not trusted.
  if (::stat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode) || (sb.st_mode & 077) != 0 ||
      sb.st_uid != ::geteuid()) {
    return false;
  }
  return plat::ReadWholeFile(path, password, kMaxPassword) == plat::kSuccess;
}

// Runs the full load, so true means that the file passed the same checks and was read, not merely
// that it exists.
bool MailSettings::HasCredentials(std::string_view profile) const {
  std::string ignored;
  return LoadCredentials(profile, &ignored);
}

plat::Status MailSettings::RemoveCredentials(std::string_view profile) const {
  if (!IsValidName(profile)) return plat::kErrInvalidName;
  return plat::DeleteFile(CredentialsPath(profile));
}

}  // namespace vxmapi
