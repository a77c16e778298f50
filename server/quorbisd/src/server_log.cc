/*
 * Sends each message to the event log, optionally to standard error, and to a log file of
 * tab-separated lines. Write feeds all of these, while Note goes straight to WriteFile. Until
 * OpenFile has set the path, WriteFile does nothing. WriteFile takes mu_ itself, so no caller may
 * hold it.
 */
#include "server_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace quorbis {
namespace {

const char* TypeName(plat::EventType type) {
  switch (type) {
    case plat::EventType::kError:
      return "Error";
    case plat::EventType::kWarning:
      return "Warning";
    case plat::EventType::kInformation:
      break;
  }
  return "Information";
}

// A field of a line: its tabs and line breaks become spaces.
std::string OneField(const std::string& text) {
  // A tab left in would shift the columns, and a line break would start what reads as another
  // entry.
  std::string s = text;
  for (char& c : s)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return s;
}

}  // namespace

bool ServerLog::OpenFile(const std::string& log_dir, plat::Clock& clock, std::uint64_t limit) {
  if (::mkdir(log_dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // EEXIST may also mean a plain file of that name, hence the second look.
  struct stat st {};
  if (::stat(log_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::lock_guard<std::mutex> lock(mu_);
  path_ = log_dir + "/" + kServerLogFile;
  // Only the pointer is kept: the clock must outlive the log's use of it.
  clock_ = &clock;
  limit_ = limit;
  return true;
}

void ServerLog::Write(plat::EventType type, const std::string& text, const LogWho& who) {
  std::string shown = text;
  if (who.session != 0)
    shown += " (session " + std::to_string(who.session) + (who.user.empty() ? "" : ", user " + who.user) + ")";
  events_.Report(kEventSource, type, 0, 0, {shown});
  if (to_stderr_) std::fprintf(stderr, "quorbisd: %s\n", shown.c_str());
  // The file gets the bare text, since session and user have columns of their own there.
  WriteFile(type, text, who);
}

void ServerLog::WriteFile(plat::EventType type, const std::string& text, const LogWho& who) {
  std::lock_guard<std::mutex> lock(mu_);
  if (path_.empty()) return;
  std::time_t now = static_cast<std::time_t>(clock_->UnixSeconds());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
  const std::string line = std::string(when) + "\t" + TypeName(type) + "\t" +
                           (who.session ? std::to_string(who.session) : "-") + "\t" +
                           (who.user.empty() ? "-" : OneField(who.user)) + "\t" + OneField(text) + "\n";
  // A full file moves aside (one rollover: the older one goes).
  struct stat st {};
  // With the default limit of 4194304, a file of 4194250 bytes and a line of 100 make 4194350, so
  // it moves first; an exact fit stays. No file yet means no move.
  if (::stat(path_.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) + line.size() > limit_) {
    // Relies on path_ ending in kServerLogFile, as OpenFile builds it.
    const std::string old = path_.substr(0, path_.size() - std::string(kServerLogFile).size()) + kOldServerLogFile;
    std::rename(path_.c_str(), old.c_str());
  }
  // Opened anew for each line, so after a move the next line creates a fresh file.
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;  // the event log has it still
  ssize_t written = ::write(fd, line.data(), line.size());
  (void)written;
  ::close(fd);
}

}  // namespace quorbis
