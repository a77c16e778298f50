#include "plat/registry.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "plat/byte_order.h"
#include "plat/file.h"
#include "plat/text.h"

namespace plat {

namespace {

constexpr const char* kClassFile = ".class";
constexpr const char* kValuePrefix = "v.";
// Asking for either of these bits makes an open or create check the directory for write permission
// and marks the resulting key writable.
constexpr std::uint32_t kWriteAccess = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
// A value file: type (u32 LE), name length (u32 LE), name, data.
constexpr std::size_t kValueHeader = 8;
// 1 << 20 bytes is 1 MiB; the limit is applied to the whole file, so header and name count towards
// it.
constexpr std::size_t kMaxValueFile = 1u << 20;

std::string HiveName(Hive hive) {
  return hive == Hive::kLocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Lowering the name before encoding makes value names case-insensitive: "Path" and "PATH" lead to
// the same file. The original spelling survives only inside the file.
std::string ValueFile(const std::string& dir, std::string_view name) {
  return dir + "/" + kValuePrefix + EncodeFileName(Lower(name));
}

// A value file's parts; false for a file too short for its header or name.
struct StoredValue {
  std::uint32_t type = REG_NONE;
  std::string_view name;
  std::string_view data;
};
// Fills name and data as views into raw, so raw must outlive the result. A 15-byte file with name
// length 3 gives the name at bytes 8 to 10 and 4 bytes of data from byte 11.
bool ParseValueFile(std::string_view raw, StoredValue* out) {
  if (raw.size() < kValueHeader) return false;
  const auto* header = reinterpret_cast<const std::uint8_t*>(raw.data());
  std::uint32_t name_len = GetU32(header + 4);
  // The size check above keeps this subtraction from wrapping. Comparing this way round also
  // avoids adding the header size to an untrusted length, which could overflow.
  if (name_len > raw.size() - kValueHeader) return false;
  out->type = GetU32(header);
  out->name = raw.substr(kValueHeader, name_len);
  out->data = raw.substr(kValueHeader + name_len);
  return true;
}

// Splits "A\B\\C" into its non-empty components.
std::vector<std::string> SplitKeyPath(std::string_view path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '\\') {
      // Leading, trailing and doubled separators add no component, so "" and "\" both give an
      // empty list, which callers treat as the key itself.
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// The directory name of subkey `name`. Value files start with "v.", so a
// subkey whose name starts so has its "v" encoded as well ("%76.foo"): no
// subkey can take the file of a value. Keys stored before (a directory
// "v.foo") are still found, since the search below decodes every directory.
std::string SubKeyDirName(std::string_view name) {
  std::string encoded = EncodeFileName(name);
  if (encoded.size() >= 2 && (encoded[0] == 'v' || encoded[0] == 'V') && encoded[1] == '.') {
    encoded.replace(0, 1, encoded[0] == 'v' ? "%76" : "%56");
  }
  return encoded;
}

// The directory of subkey `name` below `dir`, found ignoring case, or "".
std::string FindSubKeyDir(const std::string& dir, const std::string& name) {
  std::string exact = dir + "/" + SubKeyDirName(name);
  // The exact spelling is tried first; it spares the directory scan and wins over another entry
  // that differs only in case.
  if (IsDirectory(exact)) return exact;
  DIR* d = opendir(dir.c_str());
  if (!d) return {};
  std::string found;
  while (struct dirent* e = readdir(d)) {
    // Skips ".", ".." and the class file, none of which is a subkey.
    if (e->d_name[0] == '.') continue;
    // Decoding the entry before comparing lets any stored encoding of the same name match.
    if (strcasecmp(DecodeFileName(e->d_name).c_str(), name.c_str()) == 0 &&
        IsDirectory(dir + "/" + e->d_name)) {
      found = dir + "/" + e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

// The hive's own key has an empty name, so its direct subkeys must not begin with a separator.
std::string JoinName(const std::string& base, const std::string& part) {
  return base.empty() ? part : base + "\\" + part;
}

Status CheckWritable(const std::string& dir, std::uint32_t access) {
  if ((access & kWriteAccess) && ::access(dir.c_str(), W_OK) != 0) return kErrAccessDenied;
  return kSuccess;
}

}  // namespace

// Walks the path from this key and stops with kErrFileNotFound at the first missing component. An
// empty subkey reopens this same key, possibly with other access. On failure *out is left as it
// was.
Status RegKey::OpenSubKey(std::string_view subkey, std::uint32_t access, RegKey* out) const {
  if (!is_open()) return kErrInvalidHandle;
  std::string dir = dir_;
  std::string name = name_;
  for (const std::string& part : SplitKeyPath(subkey)) {
    std::string next = FindSubKeyDir(dir, part);
    if (next.empty()) return kErrFileNotFound;
    // The name is rebuilt from the directory found, not from the caller's text: opening "software"
    // where "Software" is stored reports "Software".
    name = JoinName(name, DecodeFileName(next.substr(next.rfind('/') + 1)));
    dir = next;
  }
  if (!IsDirectory(dir)) return kErrFileNotFound;
  // Only the last directory is checked; the keys passed on the way need not be writable.
  if (Status s = CheckWritable(dir, access); s != kSuccess) return s;
  *out = RegKey(dir, name, (access & kWriteAccess) != 0);
  return kSuccess;
}

Status RegKey::CreateSubKey(std::string_view subkey, std::string_view keyClass,
                            std::uint32_t options, std::uint32_t access, RegKey* out,
                            std::uint32_t* disposition) const {
  if (!is_open()) return kErrInvalidHandle;
  if (options != REG_OPTION_NON_VOLATILE && options != REG_OPTION_VOLATILE) {
    return kErrInvalidParameter;
  }
  std::string dir = dir_;
  std::string name = name_;
  if (!IsDirectory(dir)) {
    if (Status s = CreateSharedDirectories(dir, 0755); s != kSuccess) return s;
  }
  bool created = false;
  for (const std::string& part : SplitKeyPath(subkey)) {
    std::string next = FindSubKeyDir(dir, part);
    if (next.empty()) {
      next = dir + "/" + SubKeyDirName(part);
      // Readable by every user like the values in it (0644), whatever the
      // umask of the process that makes it (a private server's is 077).
      if (mkdir(next.c_str(), 0755) == 0) {
        chmod(next.c_str(), 0755);
      } else if (errno != EEXIST) {
        return FromErrno(errno);
      }
      // Volatile keys are kept like the others: nothing here outlives a boot
      // differently, and no caller depends on the difference.
      WriteFileAtomic(next + "/" + kClassFile, keyClass, 0644);
      created = true;
    } else {
      created = false;
    }
    name = JoinName(name, DecodeFileName(next.substr(next.rfind('/') + 1)));
    dir = next;
  }
  if (Status s = CheckWritable(dir, access); s != kSuccess) return s;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *out = RegKey(dir, name, (access & kWriteAccess) != 0);
  return kSuccess;
}

// Serves both steps of the usual size-then-data protocol: with null data it reports the size, with
// a buffer it copies. The type is filled in before the size checks, so it is set even when the
// result is kErrMoreData.
Status RegKey::QueryValue(std::string_view name, std::uint32_t* type, void* data,
                          std::uint32_t* size) const {
  if (!is_open()) return kErrInvalidHandle;
  std::string raw;
  Status s = ReadWholeFile(ValueFile(dir_, name), &raw, kMaxValueFile);
  // A missing key directory is reported just like a missing value.
  if (s != kSuccess) return s == kErrPathNotFound ? kErrFileNotFound : s;
  StoredValue value;
  if (!ParseValueFile(raw, &value)) return kErrInvalidData;
  std::uint32_t len = static_cast<std::uint32_t>(value.data.size());
  if (type) *type = value.type;
  // Without a size there is no telling how large the buffer is, so data alone is refused; with
  // neither, the call tests for existence and can still return the type.
  if (!size) return data ? kErrInvalidParameter : kSuccess;
  if (!data) {
    *size = len;
    return kSuccess;
  }
  // Nothing is copied in part: 6 stored bytes and a buffer of 4 give kErrMoreData with *size set
  // to 6.
  if (*size < len) {
    *size = len;
    return kErrMoreData;
  }
  std::memcpy(data, value.data.data(), len);
  *size = len;
  return kSuccess;
}

Status RegKey::SetValue(std::string_view name, std::uint32_t type, const void* data,
                        std::uint32_t size) {
  if (!is_open()) return kErrInvalidHandle;
  // The flag comes from the access asked for at opening, so a key opened for reading refuses this
  // even if the directory itself is writable.
  if (!writable_) return kErrAccessDenied;
  std::string raw(kValueHeader, '\0');
  auto* header = reinterpret_cast<std::uint8_t*>(raw.data());
  PutU32(header, type);
  PutU32(header + 4, static_cast<std::uint32_t>(name.size()));
  // Keeps the caller's spelling, which the lowered file name has lost; EnumValues reads it back
  // from here.
  raw.append(name);
  if (size) raw.append(static_cast<const char*>(data), size);
  return WriteFileAtomic(ValueFile(dir_, name), raw, 0644);
}

Status RegKey::DeleteValue(std::string_view name) {
  if (!is_open()) return kErrInvalidHandle;
  if (!writable_) return kErrAccessDenied;
  return DeleteFile(ValueFile(dir_, name));
}

// Asks for the size, then for the data. If the value grows between the two calls, the second
// returns kErrMoreData and *out is untouched. The stored type is not checked.
Status RegKey::QueryString(std::string_view name, std::string* out) const {
  std::uint32_t type = 0;
  std::uint32_t size = 0;
  Status s = QueryValue(name, &type, nullptr, &size);
  if (s != kSuccess) return s;
  std::string buf(size, '\0');
  s = QueryValue(name, &type, buf.data(), &size);
  if (s != kSuccess) return s;
  // The value may have shrunk since the first call, so the buffer is cut to what was really
  // copied.
  buf.resize(size);
  // Ends the text at the first NUL: "abc" stored with its terminator is 4 bytes and comes back as
  // 3. Data without a NUL is returned whole.
  if (std::size_t nul = buf.find('\0'); nul != std::string::npos) buf.resize(nul);
  *out = buf;
  return kSuccess;
}

Status RegKey::QueryDword(std::string_view name, std::uint32_t* out) const {
  // Zeroed so that a value shorter than 4 bytes reads as if padded with high zero bytes; a longer
  // one fails with kErrMoreData.
  std::uint8_t buf[4] = {};
  std::uint32_t size = sizeof buf;
  Status s = QueryValue(name, nullptr, buf, &size);
  if (s != kSuccess) return s;
  *out = GetU32(buf);
  return kSuccess;
}

Status RegKey::SetString(std::string_view name, std::string_view text) {
  // The copy is needed because a string_view may lack a terminator, and the stored size must count
  // it.
  std::string with_nul(text);
  with_nul += '\0';
  return SetValue(name, REG_SZ, with_nul.data(), static_cast<std::uint32_t>(with_nul.size()));
}

Status RegKey::SetDword(std::string_view name, std::uint32_t value) {
  std::uint8_t buf[4];
  PutU32(buf, value);
  return SetValue(name, REG_DWORD, buf, sizeof buf);
}

Status RegKey::KeyClass(std::string* out) const {
  if (!is_open()) return kErrInvalidHandle;
  out->clear();
  Status s = ReadWholeFile(dir_ + "/" + kClassFile, out, 4096);
  // A key without a class file simply has an empty class.
  return s == kErrFileNotFound ? kSuccess : s;
}

Status RegKey::EnumSubKeys(std::vector<std::string>* names) const {
  if (!is_open()) return kErrInvalidHandle;
  names->clear();
  DIR* d = opendir(dir_.c_str());
  if (!d) return FromErrno(errno);
  while (struct dirent* e = readdir(d)) {
    // Value files are never directories; a directory "v.<name>" is a key
    // stored before subkey names took their own encoding.
    if (e->d_name[0] == '.') continue;
    if (IsDirectory(dir_ + "/" + e->d_name)) names->push_back(DecodeFileName(e->d_name));
  }
  closedir(d);
  // readdir gives no particular order; sorting makes the listing repeatable.
  std::sort(names->begin(), names->end(), [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  });
  return kSuccess;
}

Status RegKey::EnumValues(std::vector<ValueInfo>* values) const {
  if (!is_open()) return kErrInvalidHandle;
  values->clear();
  DIR* d = opendir(dir_.c_str());
  if (!d) return FromErrno(errno);
  std::vector<std::string> files;
  while (struct dirent* e = readdir(d)) {
    if (std::strncmp(e->d_name, kValuePrefix, 2) == 0) files.push_back(e->d_name);
  }
  closedir(d);
  // An entry that cannot be read or parsed is left out, so one damaged file does not fail the
  // whole listing.
  for (const std::string& f : files) {
    std::string raw;
    if (ReadWholeFile(dir_ + "/" + f, &raw, kMaxValueFile) != kSuccess) continue;
    StoredValue value;
    if (!ParseValueFile(raw, &value)) continue;
    values->push_back({std::string(value.name), value.type, std::string(value.data)});
  }
  std::sort(values->begin(), values->end(), [](const ValueInfo& a, const ValueInfo& b) {
    return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
  });
  return kSuccess;
}

Status RegKey::DeleteSubKey(std::string_view subkey) {
  RegKey target;
  Status s = OpenSubKey(subkey, KEY_ALL_ACCESS, &target);
  if (s != kSuccess) return s;
  std::vector<std::string> children;
  // Listing also finds subkeys stored under the older directory names, so they block the deletion
  // too.
  target.EnumSubKeys(&children);
  if (!children.empty()) return kErrAccessDenied;  // RegDeleteKey refuses a key with subkeys
  return DeleteTree(subkey);
}

// Deletes depth first, since rmdir needs an empty directory. The first child that fails ends the
// call, and whatever was removed by then stays removed.
Status RegKey::DeleteTree(std::string_view subkey) {
  RegKey target;
  Status s = OpenSubKey(subkey, KEY_ALL_ACCESS, &target);
  if (s != kSuccess) return s;
  // Equal only when the path has no components, such as "" or "\".
  if (target.dir_ == dir_) return kErrInvalidParameter;  // never delete the key itself
  std::vector<std::string> children;
  target.EnumSubKeys(&children);
  for (const std::string& child : children) {
    if (Status c = target.DeleteTree(child); c != kSuccess) return c;
  }
  DIR* d = opendir(target.dir_.c_str());
  if (!d) return FromErrno(errno);
  // Names are gathered first so that the directory is not changed while readdir walks it.
  std::vector<std::string> files;
  while (struct dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      files.push_back(e->d_name);
    }
  }
  closedir(d);
  // Results of unlink are not looked at here; a file left behind makes the rmdir below fail, and
  // that error is returned.
  for (const std::string& f : files) unlink((target.dir_ + "/" + f).c_str());
  if (rmdir(target.dir_.c_str()) != 0) return FromErrno(errno);
  return kSuccess;
}

Registry::Registry(std::string dir) : dir_(std::move(dir)) {}

// Gives the starting point for every walk: an empty name, so key names are relative to the hive,
// and writable, with no check of the disk.
RegKey Registry::HiveKey(Hive hive) const {
  return RegKey(dir_ + "/" + HiveName(hive), "", true);
}

Status Registry::OpenKey(Hive hive, std::string_view subkey, std::uint32_t access,
                         RegKey* out) const {
  return HiveKey(hive).OpenSubKey(subkey, access, out);
}

Status Registry::CreateKey(Hive hive, std::string_view subkey, std::string_view keyClass,
                           std::uint32_t options, std::uint32_t access, RegKey* out,
                           std::uint32_t* disposition) const {
  return HiveKey(hive).CreateSubKey(subkey, keyClass, options, access, out, disposition);
}

// Splits at the first separator and matches the hive in any case: "hklm\Software\X" gives the
// local machine hive and "Software\X", and "HKLM" alone gives an empty subkey. For an unknown hive
// it returns false and sets neither output.
bool ParseKeyPath(std::string_view path, Hive* hive, std::string* subkey) {
  std::size_t sep = path.find('\\');
  std::string head(path.substr(0, sep));
  for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (head == "HKLM" || head == "HKEY_LOCAL_MACHINE") {
    *hive = Hive::kLocalMachine;
  } else if (head == "HKCU" || head == "HKEY_CURRENT_USER") {
    *hive = Hive::kCurrentUser;
  } else {
    return false;
  }
  *subkey = sep == std::string_view::npos ? std::string() : std::string(path.substr(sep + 1));
  return true;
}

}  // namespace plat
