// The registry: keys with values, stored as files under <root>/registry.
//
// Layout: one directory per key (<registry>/<HIVE>/SOFTWARE/...), with the
// key's class in ".class" and each value in its own file, replaced atomically
// so a concurrent reader sees either the old or the new value, never a mix.
// Key and value names are case-insensitive and keep the case they were
// created with, as on Windows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/error.h"

namespace plat {

enum class Hive { kLocalMachine, kCurrentUser };

inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;

inline constexpr std::uint32_t REG_OPTION_NON_VOLATILE = 0;
inline constexpr std::uint32_t REG_OPTION_VOLATILE = 1;

inline constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr std::uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr std::uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr std::uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr std::uint32_t KEY_READ = 0x20019;
inline constexpr std::uint32_t KEY_WRITE = 0x20006;
inline constexpr std::uint32_t KEY_ALL_ACCESS = 0xF003F;

inline constexpr std::uint32_t REG_CREATED_NEW_KEY = 1;
inline constexpr std::uint32_t REG_OPENED_EXISTING_KEY = 2;

class Registry;

// An open key. Default-constructed it is closed; operations on it fail with
// kErrInvalidHandle.
class RegKey {
 public:
  RegKey() = default;

  bool is_open() const { return !dir_.empty(); }
  const std::string& name() const { return name_; }  // "SOFTWARE\Tamberly\..."
  void Close() { dir_.clear(); name_.clear(); }

  // Opens an existing subkey; kErrFileNotFound when it does not exist,
  // kErrAccessDenied when `access` asks for writing and the store is read-only.
  Status OpenSubKey(std::string_view subkey, std::uint32_t access, RegKey* out) const;

  // Opens the subkey, creating it and every missing key on the way with
  // `keyClass`. `disposition` (may be null) tells which happened.
  Status CreateSubKey(std::string_view subkey, std::string_view keyClass, std::uint32_t options,
                      std::uint32_t access, RegKey* out, std::uint32_t* disposition) const;

  // RegQueryValueEx: `*size` is the capacity of `data` on entry and the
  // value's length on return. A value longer than the capacity fails with
  // kErrMoreData (nothing is copied); `data` may be null to ask the length.
  Status QueryValue(std::string_view name, std::uint32_t* type, void* data,
                    std::uint32_t* size) const;
  Status SetValue(std::string_view name, std::uint32_t type, const void* data, std::uint32_t size);
  Status DeleteValue(std::string_view name);

  // Conveniences over QueryValue and SetValue. A REG_SZ value is stored with
  // its terminating NUL; QueryString drops it.
  Status QueryString(std::string_view name, std::string* out) const;
  Status QueryDword(std::string_view name, std::uint32_t* out) const;
  Status SetString(std::string_view name, std::string_view text);
  Status SetDword(std::string_view name, std::uint32_t value);

  Status KeyClass(std::string* out) const;
  Status EnumSubKeys(std::vector<std::string>* names) const;

  struct ValueInfo {
    std::string name;
    std::uint32_t type = REG_NONE;
    std::string data;  // raw bytes
  };
  Status EnumValues(std::vector<ValueInfo>* values) const;

  // Deletes a subkey that has no subkeys of its own (as RegDeleteKey).
  Status DeleteSubKey(std::string_view subkey);
  // Deletes a subkey with everything below it.
  Status DeleteTree(std::string_view subkey);

 private:
  friend class Registry;
  RegKey(std::string dir, std::string name, bool writable)
      : dir_(std::move(dir)), name_(std::move(name)), writable_(writable) {}

  std::string dir_;   // the key's directory
  std::string name_;  // its path below the hive, backslash-separated
  bool writable_ = false;
};

class Registry {
 public:
  // A registry kept in `dir` (normally Root::RegistryDir()).
  explicit Registry(std::string dir);

  // The hive's root key, always open.
  RegKey HiveKey(Hive hive) const;

  // Shorthands for HiveKey(hive).OpenSubKey / CreateSubKey.
  Status OpenKey(Hive hive, std::string_view subkey, std::uint32_t access, RegKey* out) const;
  Status CreateKey(Hive hive, std::string_view subkey, std::string_view keyClass,
                   std::uint32_t options, std::uint32_t access, RegKey* out,
                   std::uint32_t* disposition = nullptr) const;

  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// Parses "HKLM\SOFTWARE\..." (or HKEY_LOCAL_MACHINE, HKCU, HKEY_CURRENT_USER)
// into its hive and the rest. False for an unknown hive.
bool ParseKeyPath(std::string_view path, Hive* hive, std::string* subkey);

}  // namespace plat
