#include "directory_index.h"

#include <dirent.h>
#include <strings.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace plat::internal {

namespace {

std::string Folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The names of one directory by their folded form, kept current by the
// directory's inotify events. Reading the events before every lookup is
// enough: the kernel queues an event before the call that changed the
// directory returns, so every change made before the lookup is seen.
class DirectoryIndex {
 public:
  ~DirectoryIndex() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Watches `dir`, then reads it whole; null when it cannot be watched.
  static std::unique_ptr<DirectoryIndex> Build(const std::string& dir) {
    std::unique_ptr<DirectoryIndex> index(new DirectoryIndex);
    index->fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (index->fd_ < 0) return nullptr;
    // Watching before reading: a change made while the directory is read
    // is in the queue, and applying it twice does no harm.
    constexpr std::uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                       IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (inotify_add_watch(index->fd_, dir.c_str(), kChanges) < 0) return nullptr;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return nullptr;
    while (struct dirent* e = readdir(d)) index->Add(e->d_name);
    closedir(d);
    if (!index->Refresh()) return nullptr;
    return index;
  }

  // Applies the changes queued since the last call; false when the index
  // can no longer be trusted.
  bool Refresh() {
    if (pid_ != getpid()) return false;  // the queue is shared with the parent
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno == EAGAIN;
      if (n == 0) return false;
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        if (e->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
          return false;
        }
        if (e->len == 0) continue;
        const std::string name(e->name, strnlen(e->name, e->len));
        if (e->mask & (IN_CREATE | IN_MOVED_TO)) Add(name);
        if (e->mask & (IN_DELETE | IN_MOVED_FROM)) Remove(name);
      }
    }
  }

  std::string Find(const std::string& name) const {
    auto it = names_.find(Folded(name));
    return it == names_.end() || it->second.empty() ? std::string() : *it->second.begin();
  }

 private:
  DirectoryIndex() : pid_(getpid()) {}

  void Add(const std::string& name) { names_[Folded(name)].insert(name); }
  void Remove(const std::string& name) {
    auto it = names_.find(Folded(name));
    if (it == names_.end()) return;
    it->second.erase(name);
    if (it->second.empty()) names_.erase(it);
  }

  int fd_ = -1;
  pid_t pid_;
  std::map<std::string, std::set<std::string>> names_;
};

// The indexes, most recently used first. A process-wide cache: names are
// looked up wherever a Windows path is mapped, with no object to hang it on.
struct Indexes {
  std::mutex mu;
  std::list<std::pair<std::string, std::unique_ptr<DirectoryIndex>>> list;
};

Indexes& TheIndexes() {
  static Indexes* indexes = new Indexes;  // never destroyed: used until the process ends
  return *indexes;
}

}  // namespace

std::string FindEntryIgnoringCase(const std::string& dir, const std::string& name) {
  Indexes& indexes = TheIndexes();
  std::lock_guard<std::mutex> lock(indexes.mu);
  for (auto it = indexes.list.begin(); it != indexes.list.end(); ++it) {
    if (it->first != dir) continue;
    if (it->second->Refresh()) {
      indexes.list.splice(indexes.list.begin(), indexes.list, it);
      return indexes.list.front().second->Find(name);
    }
    indexes.list.erase(it);
    break;
  }

  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return {};
  std::string found;
  std::size_t entries = 0;
  while (struct dirent* e = readdir(d)) {
    ++entries;
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  // Read whole for a name that is not there: a large directory is worth an
  // index for the next such lookup.
  if (found.empty() && entries >= kIndexedDirectoryEntries) {
    if (auto index = DirectoryIndex::Build(dir)) {
      indexes.list.emplace_front(dir, std::move(index));
      if (indexes.list.size() > kMaxIndexedDirectories) indexes.list.pop_back();
    }
  }
  return found;
}

}  // namespace plat::internal
