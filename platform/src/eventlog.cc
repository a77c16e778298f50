/*
 * Keeps an event log as a text file and mirrors each event to syslog. Report() writes one line of
 * five tab-separated fields (time, source, type, event id, text), and ReadEventLog() parses the
 * same format back, so a change to one side must be made to the other. Control bytes are blanked
 * before writing because tabs and line breaks separate fields and records. Processes take turns on
 * the file through flock, and threads take turns on syslog through a mutex.
 */
#include "plat/eventlog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "plat/clock.h"
#include "plat/file.h"
#include "plat/root.h"

namespace plat {

namespace {

std::mutex syslog_mu;  // openlog's ident is process-wide

void Log(const std::string& source, int priority, const std::string& text,
         const std::string& syslog_socket = "/dev/log") {
  // The path is only tested for existence; syslog() chooses its own socket.
  if (access(syslog_socket.c_str(), F_OK) != 0) return;  // no syslog on this machine
  std::lock_guard<std::mutex> lock(syslog_mu);
  // openlog may keep the pointer to the ident, so closelog has to run before `source` goes away.
  openlog(source.c_str(), LOG_PID | LOG_NDELAY, LOG_DAEMON);
  syslog(priority, "%s", text.c_str());
  closelog();
}

// A field as one line keeps it: no tabs, no line breaks, no control bytes,
// no trailing blanks (messages often end in CR LF).
std::string Field(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    // The cast keeps UTF-8 bytes: where char is signed they are negative and would pass for
    // control bytes.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool WriteAll(int fd, const std::string& data) {
  std::size_t at = 0;
  while (at < data.size()) {
    ssize_t n = write(fd, data.data() + at, data.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

// Appends `line` to <dir>/eventlog.txt. The writer holds the file's flock
// while it looks at the size, moves a full file aside and writes, so two
// processes never both move it; one that opened the file just before
// another moved it finds the name pointing elsewhere and opens again.
void Append(const std::string& dir, const std::string& line) {
  const std::string path = dir + "/" + kEventLogFile;
  const std::string old_path = dir + "/" + kOldEventLogFile;
  if (!IsDirectory(dir)) CreateDirectories(dir, 0755);
  // Each rotation or lost race uses up one attempt; after the fourth the line is dropped, so a
  // caller never loops here for good.
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat open_st, named_st;
    if (fstat(fd, &open_st) != 0 || stat(path.c_str(), &named_st) != 0 ||
        open_st.st_ino != named_st.st_ino || open_st.st_dev != named_st.st_dev) {
      close(fd);  // moved aside meanwhile
      continue;
    }
    // An empty file is never moved aside, so a single line longer than the limit is still written.
    // The rename replaces the previous old file, which leaves two generations at most.
    if (open_st.st_size > 0 &&
        static_cast<std::uint64_t>(open_st.st_size) + line.size() > kEventLogLimit) {
      rename(path.c_str(), old_path.c_str());
      close(fd);
      continue;  // the next open makes the new file
    }
    WriteAll(fd, line);
    close(fd);
    return;
  }
}


// The whole string must match, and the result is read as UTC; `*out` is untouched on failure.
bool ParseTime(const std::string& text, std::int64_t* out) {
  struct tm tm{};
  const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
  if (!end || *end != '\0') return false;
  *out = static_cast<std::int64_t>(timegm(&tm));
  return true;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (;;) {
    std::size_t tab = line.find('\t', at);
    if (tab == std::string::npos || fields.size() == 4) {
      fields.push_back(line.substr(at));  // the text may hold anything else
      return fields;
    }
    fields.push_back(line.substr(at, tab - at));
    at = tab + 1;
  }
}

// Appends the records that parse and skips other lines. A file that cannot be read, or is larger
// than the limit given here, adds none.
void ReadFile(const std::string& path, std::vector<EventRecord>* out) {
  std::string text;
  if (ReadWholeFile(path, &text, 4 * kEventLogLimit) != kSuccess) return;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) break;  // a line still being written
    std::vector<std::string> f = SplitTabs(text.substr(at, nl - at));
    at = nl + 1;
    if (f.size() != 5) continue;
    EventRecord r;
    if (!ParseTime(f[0], &r.unix_seconds) || f[1].empty()) continue;
    r.source = f[1];
    if (f[2] == "Error") {
      r.type = EventType::kError;
    } else if (f[2] == "Warning") {
      r.type = EventType::kWarning;
    } else if (f[2] == "Information") {
      r.type = EventType::kInformation;
    } else {
      continue;
    }
    char* end = nullptr;
    // strtoull reports overflow through errno but does not clear it, so an older error would
    // reject a good id.
    errno = 0;
    unsigned long long id = std::strtoull(f[3].c_str(), &end, 10);
    if (f[3].empty() || *end != '\0' || errno != 0 || id > 0xFFFFFFFFULL) continue;
    r.event_id = static_cast<std::uint32_t>(id);
    r.text = f[4];
    out->push_back(std::move(r));
  }
}

}  // namespace

std::string EventTimeText(std::int64_t unix_seconds) {
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// ReadFile compares against these exact words; a record with another word would be skipped.
const char* EventTypeName(EventType type) {
  switch (type) {
    case EventType::kError: return "Error";
    case EventType::kWarning: return "Warning";
    case EventType::kInformation: return "Information";
  }
  return "Information";
}

SystemEventLog::SystemEventLog() : SystemEventLog(Root::FromEnvironment().dir + "/log") {}

SystemEventLog::SystemEventLog(std::string log_dir)
    : SystemEventLog(std::move(log_dir), Clock::Default()) {}

SystemEventLog::SystemEventLog(std::string log_dir, Clock& clock, std::string syslog_socket)
    : dir_(std::move(log_dir)), clock_(clock), syslog_socket_(std::move(syslog_socket)) {}

// The file gets the id in decimal and no category, while syslog gets both in a suffix: id
// 0xC0000005 is 3221225477 in the file. The longest suffix is 35 characters, which fits the
// buffer.
void SystemEventLog::Report(const std::string& source, EventType type, std::uint16_t category,
                            std::uint32_t event_id, const std::vector<std::string>& strings) {
  std::string text;
  for (const std::string& s : strings) {
    if (!text.empty()) text += ' ';
    text += s;
  }
  Append(dir_, EventTimeText(clock_.UnixSeconds()) + "\t" + Field(source) + "\t" +
                   EventTypeName(type) + "\t" + std::to_string(event_id) + "\t" + Field(text) +
                   "\n");
  char id[48];
  std::snprintf(id, sizeof id, " (event 0x%08X, category %u)", event_id, category);
  int priority = type == EventType::kError ? LOG_ERR
                 : type == EventType::kWarning ? LOG_WARNING
                                               : LOG_INFO;
  Log(source, priority, text + id, syslog_socket_);
}

std::vector<EventRecord> ReadEventLog(const std::string& log_dir) {
  std::vector<EventRecord> events;
  // The old file comes first so that records run from oldest to newest.
  ReadFile(log_dir + "/" + kOldEventLogFile, &events);
  ReadFile(log_dir + "/" + kEventLogFile, &events);
  return events;
}

// Goes to syslog alone and leaves no record in the event log file.
void DebugOutput(const std::string& source, const std::string& text) { Log(source, LOG_DEBUG, text); }

}  // namespace plat
