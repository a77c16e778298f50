/*
 * Reads and rewrites INI files whole in memory, keeping nothing between calls. A lookup loads the
 * file, splits it into lines and scans for the first header of the wanted section, then for the
 * key or the names to list. An update passes once over the same lines, builds the new text, writes
 * it to a temporary file and renames that over the original. The exported functions wrap these two
 * paths and turn a failed allocation into a status; the client-file variants work out the path
 * again on each call.
 */
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "basekit.h"
#include "native_path.h"
#include "plat/file.h"

namespace {

constexpr const char* kTempName = "_temp_.ini";
constexpr const char* kClientIni = "quorbis.ini";
// A file above 16 MiB counts as unreadable, so a lookup reports RM_S_NOTFOUND and an update
// RM_S_INIOPEN.
constexpr std::size_t kIniLimit = 16u * 1024 * 1024;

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

// Where the rewrite is built: beside the INI file, so that the rename that
// replaces it stays within one file system.
std::string TempPathBeside(const std::string& native_ini) {
  // A bare file name has no directory part, so the temporary file goes into the current directory
  // too.
  std::size_t slash = native_ini.rfind('/');
  if (slash == std::string::npos) return kTempName;
  return native_ini.substr(0, slash + 1) + kTempName;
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
  std::string data;
  if (!ReadFile(native, &data)) return RM_S_INIOPEN;  // it must already exist
  const std::string temp = TempPathBeside(native);
  plat::File out_file;
  if (plat::File::Open(temp, plat::kWrite, plat::kShareReadWrite,
                       plat::Disposition::kCreateAlways, &out_file) != plat::kSuccess)
    return RM_S_INIOPEN;

  std::string out;
  out.reserve(data.size() + 64);
  auto copy = [&out](const Line& l) {
    out.append(l.text);
    if (l.has_lf) out += '\n';
  };
  // New lines end in CR LF whatever the file uses, while copied lines keep their own ending.
  auto emit = [&out](const std::string& text) {
    if (!out.empty() && out.back() != '\n') out += "\r\n";  // after a last line without one
    out += text;
    out += "\r\n";
  };
  const std::string entry = key && value ? std::string(key) + "=" + value : std::string();

  // kBefore looks for the section, kInside edits it, and kFinished copies the rest untouched,
  // including any later section of the same name.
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
      // Everything up to the next header is dropped, blank lines and comments included.
      if (IsHeader(text)) {
        copy(l);
        state = kFinished;
      }
    } else if (value) {
      std::string_view name;
      // A blank CRLF line arrives as "\r", hence the test on the first character. The entry goes
      // in ahead of the blank line because lookups stop there and would not find it further down.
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
      // Deletion does not stop at blank lines: each entry with this key goes, up to the next
      // header. If none matches, the file is rewritten with the same content.
      if (IsHeader(text)) {
        copy(l);
        state = kFinished;
      } else if (!(KeyOf(text, &name) && SameName(name, key))) {
        copy(l);
      }
    }
  }
  // The lines ran out first. If the section was the last one, only the entry is added; if it was
  // missing, a blank line and header come first. Setting y=2 in section b of "[a]\r\nx=1" gives
  // "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n".
  if (key && value && state != kFinished) {
    if (state == kBefore) {
      emit("");
      emit("[" + std::string(section) + "]");
    }
    emit(entry);
  }

  // Deleting the only section can leave no text, and then there is nothing to write. A failed
  // write or sync must stop here, before the rename gives up the old file.
  bool written = out.empty() || out_file.Write(out.data(), out.size()) == plat::kSuccess;
  written = written && out_file.Sync() == plat::kSuccess;
  out_file.Close();
  if (!written) {
    ::remove(temp.c_str());
    return RM_S_INIOPEN;
  }
  // The rename brings in a new file, so the old one's permission bits are copied to it first.
  struct stat st;
  if (::stat(native.c_str(), &st) == 0) ::chmod(temp.c_str(), st.st_mode & 07777);
  // One rename replaces the file: a reader sees the old or the new one, and
  // a failure leaves the old one in place.
  if (::rename(temp.c_str(), native.c_str()) != 0) {
    ::remove(temp.c_str());
    return RM_S_INIREPLACE;
  }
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
