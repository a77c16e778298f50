#include "plat/paths.h"

#include "directory_index.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>

namespace plat {

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symlink counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string ResolveCaseInsensitive(const std::string& path) {
  if (path.empty() || Exists(path)) return path;
  auto join = [](const std::string& dir, const std::string& part) {
    if (dir.empty()) return part;
    return dir.back() == '/' ? dir + part : dir + "/" + part;
  };
  const bool absolute = path[0] == '/';
  std::string out = absolute ? "/" : "";
  bool missing = false;  // below a missing component the rest is kept as given
  std::size_t pos = absolute ? 1 : 0;
  for (;;) {
    std::size_t end = path.find('/', pos);
    std::string part = path.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!missing && !part.empty() && part != "." && part != ".." && !Exists(join(out, part))) {
      std::string match = internal::FindEntryIgnoringCase(out.empty() ? "." : out, part);
      if (match.empty()) {
        missing = true;
      } else {
        part = match;
      }
    }
    out = join(out, part);
    if (end == std::string::npos) break;
    if (end + 1 == path.size()) {  // keep a trailing slash
      out += "/";
      break;
    }
    pos = end + 1;
  }
  return out;
}

PathMap::PathMap(Root root, const Registry* registry)
    : root_(std::move(root)), registry_(registry) {}

// A non-empty registry value named by the upper-case letter wins; otherwise 'C' maps to drive_c
// under the root directory.
std::string PathMap::DriveDir(char letter) const {
  char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (registry_) {
    RegKey key;
    if (registry_->OpenKey(Hive::kLocalMachine, kDriveMapKey, KEY_QUERY_VALUE, &key) == kSuccess) {
      std::string dir;
      if (key.QueryString(std::string(1, upper), &dir) == kSuccess && !dir.empty()) {
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return dir;
      }
    }
  }
  return root_.dir + "/drive_" +
         static_cast<char>(std::tolower(static_cast<unsigned char>(upper)));
}

std::string PathMap::ToNative(std::string_view path) const {
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  std::string base;
  std::string rest;
  if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
    base = DriveDir(p[0]);
    rest = p.substr(2);
  } else if (p.size() >= 1 && path[0] == '\\' && !(path.size() >= 2 && path[1] == '\\')) {
    // A path rooted without a drive goes to C. The original text is tested, so a native /tmp is
    // not mistaken for one.
    base = DriveDir('C');
    rest = p;
  } else {
    return ResolveCaseInsensitive(p);
  }
  // Collapse repeated separators; Windows treats "C:\A\\B" as "C:\A\B".
  std::string cleaned;
  for (char c : rest) {
    if (c == '/' && !cleaned.empty() && cleaned.back() == '/') continue;
    cleaned += c;
  }
  // C:a\b has no separator after the colon and is taken from the drive's root, as /a/b.
  if (!cleaned.empty() && cleaned[0] != '/') cleaned.insert(cleaned.begin(), '/');
  if (cleaned == "/") cleaned.clear();
  return ResolveCaseInsensitive(base + cleaned);
}

}  // namespace plat
