#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "basekit.h"
#include "native_path.h"
#include "plat/clock.h"
#include "plat/file.h"

namespace {

constexpr const char* kClientIni = "quorbis.ini";
constexpr std::size_t kIniLimit = 16u * 1024 * 1024;
// How long a rewrite waits for the one under way in another thread or
// process; a rewrite takes milliseconds.
constexpr std::uint64_t kIniLockWaitMs = 10000;
constexpr std::uint32_t kIniLockPollMs = 5;

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Appends to `out`, which may hold part of the file when this returns false, so callers drop it
// then.
bool ReadFile(const std::string& native, std::string* out) {
  plat::File file;
  if (plat::File::Open(native, plat::kRead, plat::kShareReadWrite,
                       plat::Disposition::kOpenExisting, &file) != plat::kSuccess)
    return false;
  char chunk[4096];
  for (;;) {
    std::size_t done = 0;
    if (file.Read(chunk, sizeof chunk, &done) != plat::kSuccess) return false;
    if (done == 0) return true;
    if (out->size() + done > kIniLimit) return false;
    out->append(chunk, done);
  }
}

struct Line {
  std::string_view text;  // without its line feed
  bool has_lf;
};

// The views point into `data`, which must outlive them. "a\nb" gives "a" with a line feed and "b"
// without; a final line feed adds no empty line, and an empty file gives no lines.
std::vector<Line> SplitLines(std::string_view data) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t lf = data.find('\n', pos);
    if (lf == std::string_view::npos) {
      lines.push_back({data.substr(pos), false});
      break;
    }
    lines.push_back({data.substr(pos, lf - pos), true});
    pos = lf + 1;
  }
  return lines;
}

// A reader's view of a line: cut at its first CR or LF.
std::string_view ReaderText(std::string_view line) {
  // Only lookups cut at the CR. The rewrite works on the raw line, so that it can copy line
  // endings unchanged.
  std::size_t cut = line.find_first_of("\r\n");
  return cut == std::string_view::npos ? line : line.substr(0, cut);
}

bool IsHeader(std::string_view line) { return !line.empty() && line[0] == '['; }
bool IsComment(std::string_view line) { return !line.empty() && line[0] == ';'; }

// The line must be non-empty, which callers ensure by testing IsHeader first. Text after ']' is
// ignored. Without a ']' the rest of the line is the name, less the trailing CRs that raw lines
// still carry.
std::string_view HeaderName(std::string_view line) {
  std::string_view rest = line.substr(1);
  std::size_t close = rest.find(']');
  if (close != std::string_view::npos) return rest.substr(0, close);
  while (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
  return rest;
}

// The key of an entry line; false for a line without '='.
bool KeyOf(std::string_view line, std::string_view* key) {
  // The first '=' splits the line, so a value may contain more of them. Nothing is trimmed: "key
  // =v" has the key "key ". When there is no '=', `key` keeps its old value, which the key listing
  // relies on.
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  *key = line.substr(0, eq);
  return true;
}

// Packs names one after another, each followed by a NUL, within size - 1
// bytes, and the closing NUL in the last byte at most.
class ListWriter {
 public:
  ListWriter(char* dest, std::size_t size) : dest_(dest), size_(size) {}

  bool full() const { return size_ == 0 || pos_ >= size_ - 1; }
  int copied() const { return copied_; }

  // A name that does not fit is cut short. With size 8, "abc" takes bytes 0 to 3, leaving room for
  // 3, so "defgh" is stored as "de" and its NUL; Finish then puts the closing NUL in byte 7.
  void Add(std::string_view name) {
    if (full()) return;
    std::size_t room = size_ - 1 - pos_;
    std::size_t take = name.size() + 1 <= room ? name.size() : room - 1;
    std::memcpy(dest_ + pos_, name.data(), take);
    dest_[pos_ + take] = '\0';
    pos_ += take + 1;
    // An empty name still writes its NUL but is not counted, so a list of nothing but empty names
    // ends as RM_S_NOTFOUND.
    if (take) ++copied_;
  }

  void Finish() {
    if (size_) dest_[pos_ < size_ ? pos_ : size_ - 1] = '\0';
  }

 private:
  char* dest_;
  std::size_t size_;
  std::size_t pos_ = 0;
  int copied_ = 0;
};

std::string DirectoryOf(const std::string& native) {
  std::size_t slash = native.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : native.substr(0, slash);
}

// The INI file, open and locked against every other rewrite of it, in this
// process or another. The lock is on the file itself (flock: open file
// descriptions of one process exclude each other too); as a rewrite
// replaces the file, a lock won on a file that has since been replaced is
// let go and taken again on the new one.
class LockedIni {
 public:
  ~LockedIni() {
    if (fd_ >= 0) ::close(fd_);  // and the lock with it
  }
  // False when the file cannot be opened, or the lock is not won in time.
  bool Open(const std::string& native) {
    plat::Clock& clock = plat::Clock::Default();
    const std::uint64_t deadline = clock.MonotonicMs() + kIniLockWaitMs;
    for (;;) {
      fd_ = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd_ < 0) return false;
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        struct stat now;
        if (::fstat(fd_, &st_) == 0 && ::stat(native.c_str(), &now) == 0 && now.st_dev == st_.st_dev &&
            now.st_ino == st_.st_ino)
          return true;
      } else if (errno != EWOULDBLOCK && errno != EINTR) {
        return false;
      }
      ::close(fd_);
      fd_ = -1;
      if (clock.MonotonicMs() >= deadline) return false;
      clock.Sleep(kIniLockPollMs);
    }
  }
  bool Read(std::string* out) {
    char chunk[4096];
    for (;;) {
      ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      if (out->size() + static_cast<std::size_t>(n) > kIniLimit) return false;
      out->append(chunk, static_cast<std::size_t>(n));
    }
  }
  const struct stat& info() const { return st_; }

 private:
  int fd_ = -1;
  struct stat st_ {};
};

bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes the new contents to a temporary file of a name of its own beside
// the INI file (so the rename stays within one file system, and no two
// rewrites share a file), with the INI file's mode and owner. Returns its
// path, or "" when it cannot be written whole and durably.
std::string WriteTempBeside(const std::string& native, const struct stat& ini, const std::string& data) {
  std::size_t slash = native.rfind('/');
  std::string base = slash == std::string::npos ? native : native.substr(slash + 1);
  std::string temp = (slash == std::string::npos ? std::string() : native.substr(0, slash + 1)) + "." + base +
                     ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) return "";
  // The file's mode (never wider, whatever the umask) and, as root, its
  // owner; any other writer owns the file it may replace.
  bool ok = (::geteuid() != 0 || ::fchown(fd, ini.st_uid, ini.st_gid) == 0) &&
            ::fchmod(fd, ini.st_mode & 07777) == 0 && WriteAll(fd, data) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(temp.c_str());
    return "";
  }
  return temp;
}

void SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// quorbis.ini in the directory CATPATH names, else in the current directory.
std::string ClientIniPath() {
  const char* dir = rm_getenv("CATPATH");
  if (!dir || !*dir) return kClientIni;
  // Trailing backslashes go before one is added back, so "C:\QUORBIS" and "C:\QUORBIS\" lead to
  // the same file.
  std::string path = dir;
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return path + "\\" + kClientIni;
}

}  // namespace

namespace {

int16_t IniGet(const char* section, const char* key, char* dest, uint16_t size,
                         uint16_t whole_line, const char* ini_path) {
  // A null `dest` is accepted with size 0, which lets a caller ask only whether something exists.
  if (!ini_path || (!dest && size)) return RM_S_NOTFOUND;
  std::string data;
  if (!ReadFile(basekit::NativePath(ini_path), &data)) return RM_S_NOTFOUND;
  std::vector<Line> lines = SplitLines(data);

  if (!section) {
    ListWriter list(dest, size);
    for (const Line& l : lines) {
      std::string_view text = ReaderText(l.text);
      if (IsHeader(text)) list.Add(HeaderName(text));
      if (list.full()) break;
    }
    list.Finish();
    return list.copied() ? RM_S_OKAY : RM_S_NOTFOUND;
  }

  // Only the first section of this name is searched; a later one with the same name is not looked
  // at.
  std::size_t at = 0;
  bool found = false;
  for (; at < lines.size(); ++at) {
    std::string_view text = ReaderText(lines[at].text);
    if (IsHeader(text) && SameName(HeaderName(text), section)) {
      found = true;
      break;
    }
  }

  if (!key) {
    ListWriter list(dest, size);
    // Comments are passed over, but an empty line ends the section just as the next header does.
    // When the section was not found the loop is skipped, and Finish still leaves an empty list in
    // `dest`.
    for (std::size_t i = at + 1; found && i < lines.size() && !list.full(); ++i) {
      std::string_view text = ReaderText(lines[i].text);
      if (IsComment(text)) continue;
      if (text.empty() || IsHeader(text)) break;
      std::string_view name = text;
      // A line without '=' is listed whole, because KeyOf then leaves `name` alone.
      if (!whole_line) KeyOf(text, &name);
      list.Add(name);
    }
    list.Finish();
    return list.copied() ? RM_S_OKAY : RM_S_NOTFOUND;
  }

  if (!found) return RM_S_NOTFOUND;
  for (std::size_t i = at + 1; i < lines.size(); ++i) {
    std::string_view text = ReaderText(lines[i].text);
    if (IsComment(text)) continue;
    if (text.empty() || IsHeader(text)) break;
    std::string_view name;
    // The first matching entry wins, and lines without '=' cannot match.
    if (!KeyOf(text, &name) || !SameName(name, key)) continue;
    std::string_view value = text.substr(name.size() + 1);
    if (size) {
      // At most size - 2 characters are copied: size 10 takes 8 and puts the NUL at index 8. A
      // longer value is cut and still returns RM_S_OKAY, and size 1 stores just the NUL.
      std::size_t limit = size >= 2 ? size - 2u : 0u;
      std::size_t take = value.size() < limit ? value.size() : limit;
      std::memcpy(dest, value.data(), take);
      dest[take] = '\0';
    }
    return RM_S_OKAY;
  }
  return RM_S_NOTFOUND;
}

int16_t IniSet(const char* section, const char* key, const char* value,
                         const char* ini_path) {
  if (!section) return RM_S_INVARG;
  if (!ini_path) return RM_S_INIOPEN;
  const std::string native = basekit::NativePath(ini_path);
  // Rewrites of one file take turns, each on what the one before left, so
  // none is lost and each call's status tells whether its change is in.
  LockedIni ini;
  if (!ini.Open(native)) return RM_S_INIOPEN;  // it must already exist
  std::string data;
  if (!ini.Read(&data)) return RM_S_INIOPEN;

  std::string out;
  out.reserve(data.size() + 64);
  auto copy = [&out](const Line& l) {
    out.append(l.text);
    if (l.has_lf) out += '\n';
  };
  auto emit = [&out](const std::string& text) {
    if (!out.empty() && out.back() != '\n') out += "\r\n";  // after a last line without one
    out += text;
    out += "\r\n";
  };
  const std::string entry = key && value ? std::string(key) + "=" + value : std::string();

  enum { kBefore, kInside, kFinished } state = kBefore;
  for (const Line& l : SplitLines(data)) {
    std::string_view text = l.text;  // a CR stays part of the line here
    if (state == kFinished) {
      copy(l);
    } else if (state == kBefore) {
      if (IsHeader(text) && SameName(HeaderName(text), section)) {
        state = kInside;
        if (key) copy(l);  // without a key the section goes, header and all
      } else {
        copy(l);
      }
    } else if (!key) {
      if (IsHeader(text)) {
        copy(l);
        state = kFinished;
      }
    } else if (value) {
      std::string_view name;
      bool blank = text.empty() || std::strchr(" \t\r\n\v\f", text[0]) != nullptr;
      if (blank || IsHeader(text)) {
        emit(entry);
        copy(l);
        state = kFinished;
      } else if (KeyOf(text, &name) && SameName(name, key)) {
        emit(entry);
        state = kFinished;
      } else {
        copy(l);
      }
    } else {
      std::string_view name;
      if (IsHeader(text)) {
        copy(l);
        state = kFinished;
      } else if (!(KeyOf(text, &name) && SameName(name, key))) {
        copy(l);
      }
    }
  }
  if (key && value && state != kFinished) {
    if (state == kBefore) {
      emit("");
      emit("[" + std::string(section) + "]");
    }
    emit(entry);
  }

  const std::string temp = WriteTempBeside(native, ini.info(), out);
  if (temp.empty()) return RM_S_INIOPEN;
  // One rename replaces the file: a reader sees the old or the new one, and
  // a failure leaves the old one in place.
  if (::rename(temp.c_str(), native.c_str()) != 0) {
    ::unlink(temp.c_str());
    return RM_S_INIREPLACE;
  }
  SyncDirectory(DirectoryOf(native));  // the rename itself outlives a crash
  return RM_S_OKAY;
}

}  // namespace

extern "C" {

int16_t rm_iniGetPrivate(const char* section, const char* key, char* dest, uint16_t size,
                         uint16_t whole_line, const char* ini_path) {
  try {
    return IniGet(section, key, dest, size, whole_line, ini_path);
  } catch (const std::bad_alloc&) {
    return RM_S_NOMEMORY;
  }
}

int16_t rm_iniGet(const char* section, const char* key, char* dest, uint16_t size,
                  uint16_t whole_line) {
  try {
    // The temporary path string lives until the call returns, so its c_str() stays valid
    // throughout.
    return IniGet(section, key, dest, size, whole_line, ClientIniPath().c_str());
  } catch (const std::bad_alloc&) {
    return RM_S_NOMEMORY;
  }
}

int16_t rm_iniSetPrivate(const char* section, const char* key, const char* value,
                         const char* ini_path) {
  try {
    return IniSet(section, key, value, ini_path);
  } catch (const std::bad_alloc&) {
    return RM_S_NOMEMORY;
  }
}

int16_t rm_iniSet(const char* section, const char* key, const char* value) {
  int16_t status;
  try {
    status = IniSet(section, key, value, ClientIniPath().c_str());
  } catch (const std::bad_alloc&) {
    return RM_S_NOMEMORY;
  }
  // RM_S_OKAY implies a non-null section, since IniSet rejects NULL, so the comparison can rely on
  // it. Setting CATPATH this way changes which client INI file later calls use.
  if (status == RM_S_OKAY && SameName(section, "ENVIRONMENT") && key && value)
    rm_putLocalEnv((std::string(key) + "=" + value).c_str());
  return status;
}

}  // extern "C"
