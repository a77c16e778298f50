#include "plat/pipe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "plat/file.h"
#include "plat/lookout.h"
#include "plat/paths.h"
#include "plat/registry.h"
#include "plat/sysinfo.h"
#include "plat/text.h"
#include "clock_poll.h"
#include "last_error.h"
#include "unix_socket.h"

namespace plat {

namespace {

// On a test's fake clock a wait for a message gives the peer 10 ms of real
// time per second of the clock (see PollPace).
constexpr PollPace kMessagePace = {10, 1000};

int NewSocket() {
  return ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
}

// One connection attempt that never blocks: a full backlog shows as EAGAIN
// at once instead of a connect() that waits for the server.
int ConnectOnce(const std::string& path, int* err) {
  sockaddr_un addr;
  if (!FillUnixAddress(path, &addr)) {
    *err = ENAMETOOLONG;
    return -1;
  }
  int fd = NewSocket();
  if (fd < 0) {
    *err = errno;
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    *err = errno;
    ::close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  *err = 0;
  return fd;
}

// The Win32 error CreateFile gives for a failed connect.
Status ConnectError(int err) {
  switch (err) {
    case EAGAIN: return kErrPipeBusy;  // every waiting place is taken
    case ECONNREFUSED:                 // a name without a server behind it
    case ENOENT:
    case ENOTDIR: return kErrFileNotFound;
    case EACCES:
    case EPERM: return kErrAccessDenied;
    case ENAMETOOLONG: return kErrFilenameExcedRange;
    default: return FromErrno(err);
  }
}

bool IsLocalHost(std::string_view host) {
  return host == "." || EqualsIgnoreCase(host, "localhost") || host == "127.0.0.1" ||
         host == "::1" || EqualsIgnoreCase(host, ComputerName());
}

bool ValidPipeName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\0') return false;
  }
  return true;
}

}  // namespace

std::string PipeDirectory(const Root& root) { return root.runtime + "/pipe"; }

std::uint8_t PipeHostSystemType(const Registry& registry, std::string_view host) {
  RegKey key;
  std::uint32_t type = 0;
  if (host.empty() ||
      registry.OpenKey(Hive::kLocalMachine, kPipeHostsKey, KEY_QUERY_VALUE, &key) != kSuccess ||
      key.QueryDword(std::string(host) + ".SystemType", &type) != kSuccess || type > 0xFF)
    return 0;
  return static_cast<std::uint8_t>(type);
}

bool PipeHostIsThisMachine(const Platform& platform, std::string_view host) {
  if (host.empty() || IsLocalHost(host)) return true;
  RegKey key;
  std::string address;
  if (platform.registry().OpenKey(Hive::kLocalMachine, kPipeHostsKey, KEY_QUERY_VALUE, &key) != kSuccess ||
      key.QueryString(std::string(host), &address) != kSuccess || address.empty())
    return false;
  if (address[0] != '/') return IsLocalHost(address);
  // Another installation's pipe directory is another machine; compare the
  // directories themselves, however they are spelled.
  while (address.size() > 1 && address.back() == '/') address.pop_back();
  std::error_code ec;
  const std::filesystem::path own = std::filesystem::weakly_canonical(PipeDirectory(platform.root()), ec);
  if (ec) return false;
  const std::filesystem::path mapped = std::filesystem::weakly_canonical(address, ec);
  return !ec && mapped == own;
}

bool ParsePipeName(std::string_view text, PipeName* out) {
  if (text.size() < 2 || text[0] != '\\' || text[1] != '\\') return false;
  std::string_view rest = text.substr(2);
  std::size_t slash = rest.find('\\');
  if (slash == std::string_view::npos || slash == 0) return false;
  std::string_view host = rest.substr(0, slash);
  // The host names a registry value or a machine, never a path.
  if (host == ".." || host.find('/') != std::string_view::npos) return false;
  rest = rest.substr(slash + 1);
  slash = rest.find('\\');
  if (slash == std::string_view::npos) return false;
  std::string_view kind = rest.substr(0, slash);
  if (!EqualsIgnoreCase(kind, "PIPE")) return false;
  std::string_view name = rest.substr(slash + 1);
  if (!ValidPipeName(name)) return false;
  out->host.assign(host);
  out->name.assign(name);
  return true;
}

// ---- Pipe ----------------------------------------------------------------

Pipe::~Pipe() { Close(); }

Pipe::Pipe(Pipe&& other) noexcept
    : fd_(other.fd_), rest_(std::move(other.rest_)), rest_at_(other.rest_at_),
      receive_timeout_ms_(other.receive_timeout_ms_) {
  other.fd_ = -1;
  other.rest_at_ = 0;
  other.receive_timeout_ms_ = 0;
}

Pipe& Pipe::operator=(Pipe&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    rest_ = std::move(other.rest_);
    rest_at_ = other.rest_at_;
    receive_timeout_ms_ = other.receive_timeout_ms_;
    other.fd_ = -1;
    other.rest_at_ = 0;
    other.receive_timeout_ms_ = 0;
  }
  return *this;
}

void Pipe::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  rest_.clear();
  rest_at_ = 0;
  receive_timeout_ms_ = 0;
}

Status Pipe::SetMessageReadMode() {
  return fd_ >= 0 ? kSuccess : Fail(kErrInvalidHandle);
}

Status Pipe::Write(const void* data, std::size_t size) {
  if (fd_ < 0) return Fail(kErrInvalidHandle);
  if (size == 0 || size > kPipeMaxMessage) return Fail(kErrInvalidParameter);
  ssize_t n;
  do {
    n = ::send(fd_, data, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) return Fail(kErrBrokenPipe);
    return FailErrno(errno);
  }
  // A SEQPACKET send is all or nothing; a short count would be a kernel fault.
  if (static_cast<std::size_t>(n) != size) return Fail(kErrWriteFault);
  return kSuccess;
}

Status Pipe::Read(void* data, std::size_t capacity, std::size_t* done) {
  return ReadMessage(data, capacity, done, Wait::kYes);
}

Status Pipe::ReadAvailable(void* data, std::size_t capacity, std::size_t* done) {
  return ReadMessage(data, capacity, done, Wait::kNo);
}

Status Pipe::ReadWithin(Clock& clock, std::uint32_t timeout_ms, void* data, std::size_t capacity,
                        std::size_t* done) {
  *done = 0;
  if (fd_ < 0) return Fail(kErrInvalidHandle);
  if (rest_at_ < rest_.size() || timeout_ms == 0) {
    Status s = ReadMessage(data, capacity, done, Wait::kNo);
    return s == kErrNoData ? Fail(kErrSemTimeout) : s;
  }
  if (dynamic_cast<SystemClock*>(&clock) == nullptr) {
    if (Status s = WaitForMessage(clock, timeout_ms); s != kSuccess) return s;
    return ReadMessage(data, capacity, done, Wait::kYes);
  }
  // The socket's receive timeout waits: a poll before the read would be a
  // second system call for every message. It stays set for the next wait
  // of the same length (Read, which must not time out, reads on past it).
  const std::uint64_t start = clock.MonotonicMs();
  for (;;) {
    const std::uint64_t elapsed = clock.MonotonicMs() - start;
    if (elapsed >= timeout_ms) return Fail(kErrSemTimeout);
    const std::uint32_t left = static_cast<std::uint32_t>(timeout_ms - elapsed);
    if (left != receive_timeout_ms_) {
      timeval tv = {static_cast<time_t>(left / 1000), static_cast<suseconds_t>((left % 1000) * 1000)};
      if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return FailErrno(errno);
      receive_timeout_ms_ = left;
    }
    // Nothing yet (the receive timeout ran out, which the kernel counts in
    // its own ticks, or a signal came): the clock says whether time is left.
    Status s = ReadMessage(data, capacity, done, Wait::kTimed);
    if (s != kErrNoData) return s;
  }
}

Status Pipe::WaitForMessage(Clock& clock, std::uint32_t timeout_ms) {
  if (fd_ < 0) return Fail(kErrInvalidHandle);
  if (rest_at_ < rest_.size()) return kSuccess;
  int revents = PollOnClock(fd_, POLLIN, clock, timeout_ms, kMessagePace);
  if (revents < 0) return FailErrno(errno);
  return revents ? kSuccess : Fail(kErrSemTimeout);
}

bool Pipe::YieldForMessage(int looks) {
  if (fd_ < 0) return false;
  return rest_at_ < rest_.size() || YieldUntilReadable(fd_, looks);
}

Status Pipe::ReadMessage(void* data, std::size_t capacity, std::size_t* done, Wait wait) {
  *done = 0;
  if (fd_ < 0) return Fail(kErrInvalidHandle);
  auto* dest = static_cast<unsigned char*>(data);
  if (rest_at_ < rest_.size()) {  // the tail of a message a short Read left
    std::size_t left = rest_.size() - rest_at_;
    std::size_t take = left < capacity ? left : capacity;
    if (take) std::memcpy(dest, rest_.data() + rest_at_, take);
    rest_at_ += take;
    *done = take;
    if (rest_at_ < rest_.size()) return Fail(kErrMoreData);
    rest_.clear();
    rest_at_ = 0;
    return kSuccess;
  }
  // One recvmsg takes the whole message: what does not fit the caller's
  // buffer lands in a scratch area and is kept for the next Read, so a long
  // message is never cut (SEQPACKET would drop the part that does not fit)
  // and the common case costs a single system call.
  thread_local std::vector<unsigned char> scratch(kPipeMaxMessage);
  iovec parts[2] = {{dest, capacity}, {scratch.data(), scratch.size()}};
  msghdr msg = {};
  msg.msg_iov = parts;
  msg.msg_iovlen = 2;
  ssize_t len;
  for (;;) {
    len = ::recvmsg(fd_, &msg, MSG_TRUNC | (wait == Wait::kNo ? MSG_DONTWAIT : 0));
    if (len >= 0) break;
    if (errno == EINTR && wait == Wait::kTimed) return Fail(kErrNoData);
    // A receive timeout left by ReadWithin does not end a wait without one.
    if (errno == EINTR || (wait == Wait::kYes && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
    break;
  }
  if (len < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Fail(kErrNoData);
    if (errno == ECONNRESET || errno == ENOTCONN) return Fail(kErrBrokenPipe);
    return FailErrno(errno);
  }
  // An empty message and the end of the stream both read as 0 bytes; only
  // the peer's close also shuts our receiving side down.
  if (len == 0) {
    struct pollfd p = {fd_, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP))) return Fail(kErrBrokenPipe);
    return kSuccess;
  }
  std::size_t size = static_cast<std::size_t>(len);
  if (size <= capacity) {
    *done = size;
    return kSuccess;
  }
  *done = capacity;
  // Beyond the scratch area a foreign peer's message is lost; ours never is,
  // as Write refuses anything longer.
  std::size_t kept = std::min(size - capacity, scratch.size());
  rest_.assign(scratch.data(), scratch.data() + kept);
  rest_at_ = 0;
  return Fail(kErrMoreData);
}

// ---- PipeServer ----------------------------------------------------------

PipeServer::~PipeServer() { Close(); }

Status PipeServer::Create(const Root& root, std::string_view name, unsigned instances,
                          unsigned mode) {
  Close();
  if (!ValidPipeName(name) || instances == 0 || instances > kPipeUnlimitedInstances)
    return Fail(kErrInvalidParameter);
  std::string dir = PipeDirectory(root);
  // Clients of other users reach the pipe through it (the socket's own mode
  // says who may connect).
  if (Status s = CreateSharedDirectories(dir, 0755); s != kSuccess) return s;
  std::string path = dir + "/" + std::string(name);
  sockaddr_un addr;
  if (!FillUnixAddress(path, &addr)) return Fail(kErrFilenameExcedRange);

  int err = 0;
  int probe = ConnectOnce(path, &err);
  if (probe >= 0 || err == EAGAIN) {  // a live server answers (or is merely busy)
    if (probe >= 0) ::close(probe);
    return Fail(kErrAccessDenied);
  }
  ::unlink(path.c_str());  // a stale name left by a server that died

  // The socket is bound under a name of this process, given its permission
  // and set listening before it takes the pipe's name, so a client that
  // finds the name can connect at once and no one connects past `mode`.
  std::string bound = dir + "/." + std::string(name) + "." + std::to_string(::getpid());
  sockaddr_un bound_addr;
  if (!FillUnixAddress(bound, &bound_addr)) {
    bound = path;  // no room for the longer name: bind the pipe's own
    bound_addr = addr;
  }
  ::unlink(bound.c_str());
  int fd = NewSocket();
  if (fd < 0) return FailErrno(errno);
  auto fail = [&](int e) {
    ::close(fd);
    ::unlink(bound.c_str());
    return FailErrno(e);
  };
  if (::bind(fd, reinterpret_cast<sockaddr*>(&bound_addr), sizeof(bound_addr)) < 0) {
    int e = errno;
    ::close(fd);
    return FailErrno(e);
  }
  ::chmod(bound.c_str(), mode);
  // Linux lets backlog + 1 clients wait on a Unix socket.
  int backlog = instances >= kPipeUnlimitedInstances ? SOMAXCONN : static_cast<int>(instances) - 1;
  if (::listen(fd, backlog) < 0) return fail(errno);
  if (bound != path) {
    // link() fails when another server took the name meanwhile.
    if (::link(bound.c_str(), path.c_str()) < 0) {
      int e = errno;
      if (e == EEXIST) {
        ::close(fd);
        ::unlink(bound.c_str());
        return Fail(kErrAccessDenied);
      }
      return fail(e);
    }
    ::unlink(bound.c_str());
  }
  fd_ = fd;
  path_ = path;
  return kSuccess;
}

Status PipeServer::Accept(Pipe* out) {
  if (fd_ < 0) return Fail(kErrInvalidHandle);
  int fd;
  do {
    fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && (errno == EINTR || errno == ECONNABORTED));
  if (fd < 0) {
    if (errno == EINVAL) return Fail(kErrOperationAborted);  // after Shutdown
    return FailErrno(errno);
  }
  *out = Pipe(fd);
  return kSuccess;
}

void PipeServer::Shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void PipeServer::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  fd_ = -1;
  path_.clear();
}

// ---- PipeClient ----------------------------------------------------------

PipeClient::~PipeClient() {
  if (reserved_fd_ >= 0) ::close(reserved_fd_);
}

Status PipeClient::Resolve(std::string_view pipe_name, std::string* socket_path) const {
  PipeName parsed;
  if (!ParsePipeName(pipe_name, &parsed)) return Fail(kErrInvalidName);
  std::string dir;
  if (IsLocalHost(parsed.host)) {
    dir = PipeDirectory(platform_.root());
  } else {
    RegKey key;
    std::string address;
    if (platform_.registry().OpenKey(Hive::kLocalMachine, kPipeHostsKey, KEY_QUERY_VALUE, &key) !=
            kSuccess ||
        key.QueryString(parsed.host, &address) != kSuccess || address.empty()) {
      return Fail(kErrBadNetPath);
    }
    if (address[0] == '/') {
      dir = address;
      while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    } else if (IsLocalHost(address)) {
      dir = PipeDirectory(platform_.root());
    } else {
      return Fail(kErrBadNetPath);  // pipes do not travel over the network
    }
  }
  // Pipe names are case-insensitive, as on Windows.
  *socket_path = ResolveCaseInsensitive(dir + "/" + parsed.name);
  return kSuccess;
}

Status PipeClient::Open(std::string_view pipe_name, Pipe* out) {
  std::string path;
  if (Status s = Resolve(pipe_name, &path); s != kSuccess) return s;
  if (reserved_fd_ >= 0) {
    int fd = reserved_fd_;
    reserved_fd_ = -1;
    if (reserved_name_ == path) {
      *out = Pipe(fd);
      return kSuccess;
    }
    ::close(fd);
  }
  int err = 0;
  int fd = ConnectOnce(path, &err);
  if (fd < 0) return Fail(ConnectError(err));
  *out = Pipe(fd);
  return kSuccess;
}

Status PipeClient::Wait(std::string_view pipe_name, std::uint32_t timeout_ms) {
  std::string path;
  if (Status s = Resolve(pipe_name, &path); s != kSuccess) return s;
  if (reserved_fd_ >= 0 && reserved_name_ == path) return kSuccess;
  // No way to see a listener's backlog without taking a place in it, so the
  // place found is held for the next Open instead of being given back.
  Status result = kErrSemTimeout;
  Clock& clock = platform_.clock();
  std::uint64_t start = clock.MonotonicMs();
  for (;;) {
    int err = 0;
    int fd = ConnectOnce(path, &err);
    if (fd >= 0) {
      if (reserved_fd_ >= 0) ::close(reserved_fd_);
      reserved_fd_ = fd;
      reserved_name_ = path;
      return kSuccess;
    }
    if (err != EAGAIN) {
      result = ConnectError(err);
      break;
    }
    if (clock.MonotonicMs() - start >= timeout_ms) break;
    clock.Sleep(1);
  }
  return Fail(result);
}

}  // namespace plat
