// The service manager: registrations in the registry, detached start, and
// controls and queries over the dispatcher's control socket.
#include "plat/svc.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <strings.h>

#include "plat/byte_order.h"
#include "plat/file.h"
#include "svc_wire.h"
#include "unique_fd.h"
#include "unix_socket.h"

extern char** environ;

namespace plat::svc {

namespace {

constexpr const char* kImagePath = "ImagePath";
constexpr const char* kArguments = "Arguments";
constexpr const char* kDisplayName = "DisplayName";
constexpr const char* kType = "Type";
constexpr const char* kStart = "Start";
// The descriptor number the start channel has in the spawned program.
constexpr int kChildStartFd = 3;

Status CheckName(std::string_view name) {
  if (name.empty() || name.size() > kMaxServiceName) return kErrInvalidName;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return kErrInvalidName;
  }
  return kSuccess;
}

// The service's control socket (".sock") or start lock (".lock").
std::string ServiceFile(const Root& root, std::string_view name, const char* extension) {
  return wire::ServiceDir(root.runtime) + "/" + wire::FileStem(name) + extension;
}

// Whether no process of the service is left, waiting up to the start's
// time-out. Real time even on a test's clock: the other side is a process.
bool WaitUntilEnded(const std::string& alive_path) {
  Clock& clock = Clock::Default();
  UniqueFd alive(open(alive_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (alive.get() < 0) return true;  // no process of the service ever ran here
  if (!clock.WaitUntil([&] { return flock(alive.get(), LOCK_EX | LOCK_NB) == 0; }, kStartTimeoutMs, 5)) {
    return false;
  }
  flock(alive.get(), LOCK_UN);
  return true;
}

std::string ServiceKeyPath(std::string_view name) {
  return std::string(kServicesKey) + "\\" + std::string(name);
}

std::string MultiString(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) {
    out += s;
    out += '\0';
  }
  out += '\0';
  return out;
}

std::vector<std::string> SplitMultiString(const std::string& raw) {
  std::vector<std::string> items;
  std::size_t at = 0;
  while (at < raw.size()) {
    std::size_t end = raw.find('\0', at);
    if (end == std::string::npos) end = raw.size();
    if (end == at) break;  // the empty string ends the list
    items.push_back(raw.substr(at, end - at));
    at = end + 1;
  }
  return items;
}

// The outcome of talking to a service's dispatcher.
enum class Reach { kAnswered, kNotRunning, kFailed };

struct Exchange {
  Reach reach = Reach::kNotRunning;
  Status error = kSuccess;  // when kFailed
  wire::Reply reply;
};

Exchange Failed(Status error) {
  Exchange ex;
  ex.reach = Reach::kFailed;
  ex.error = error;
  return ex;
}

Exchange Ask(const std::string& socket_path, const wire::Request& request, int timeout_ms) {
  Exchange ex;
  sockaddr_un addr;
  if (!FillUnixAddress(socket_path, &addr)) return Failed(kErrFilenameExcedRange);
  UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return Failed(FromErrno(errno));
  // A Unix socket connect waits only while the backlog is full (a dispatcher
  // alive but swamped); the send time-out bounds that wait (then EAGAIN).
  struct timeval tv = {timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int rc;
  do {
    rc = connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    if (errno == ENOENT || errno == ECONNREFUSED || errno == ENOTDIR) return ex;  // not running
    return Failed((errno == EAGAIN || errno == EINPROGRESS) ? kErrServiceRequestTimeout
                                                            : FromErrno(errno));
  }
  if (Status s = wire::SendMessage(fd.get(), wire::EncodeRequest(request)); s != kSuccess) {
    // The dispatcher closed between accept and our request: it is going away.
    if (s == kErrBrokenPipe) return ex;
    return Failed(s);
  }
  std::string bytes;
  Status s = wire::ReceiveMessage(fd.get(), wire::kReplySize, timeout_ms, &bytes);
  if (s == kErrBrokenPipe) return ex;  // it ended while we asked
  if (s != kSuccess) return Failed(s == kErrWaitTimeout ? kErrServiceRequestTimeout : s);
  if (!wire::DecodeReply(bytes, &ex.reply)) return Failed(kErrInvalidData);
  ex.reach = Reach::kAnswered;
  return ex;
}

ServiceStatus StoppedStatus() {
  ServiceStatus s;
  s.current_state = SERVICE_STOPPED;
  return s;
}

// The status of a service no process serves: what it last reported, read
// as stopped. A report other than stopped means the process ended without
// saying so (killed, crashed, or exited from a thread of its own).
ServiceStatus LastReported(const std::string& socket_path) {
  std::string bytes;
  wire::Reply record;
  if (ReadWholeFile(wire::StatusFile(socket_path), &bytes, wire::kReplySize) != kSuccess ||
      !wire::DecodeReply(bytes, &record)) {
    return StoppedStatus();  // never ran here
  }
  ServiceStatus s = record.status;
  if (s.current_state != SERVICE_STOPPED) {
    s = StoppedStatus();
    s.win32_exit_code = kErrProcessAborted;
  }
  s.controls_accepted = 0;
  s.check_point = 0;
  s.wait_hint = 0;
  return s;
}

// Keeps a start's failure as the service's last status, so a query tells
// why the service did not come up.
void RecordStartFailure(const std::string& socket_path, Status error) {
  wire::Reply record;
  record.status = StoppedStatus();
  record.status.win32_exit_code = error;
  WriteFileAtomic(wire::StatusFile(socket_path), wire::EncodeReply(record), 0644);
}

// True while another manager holds the service's start lock.
bool StartUnderWay(const std::string& lock_path) {
  UniqueFd fd(open(lock_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  if (flock(fd.get(), LOCK_SH | LOCK_NB) == 0) return false;
  return errno == EWOULDBLOCK;
}

// Everything the spawned program needs, prepared before fork: after fork only
// async-signal-safe calls are allowed (the caller may have other threads).
struct SpawnPlan {
  std::string program;
  std::vector<std::string> argv_storage;
  std::vector<std::string> env_storage;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string exec_failure;  // a ReadyReply whose result the child fills in
  std::string log_path;      // the service's standard output and error
  std::string old_log_path;  // where a full log moves
};

SpawnPlan MakePlan(const std::string& program, const ServiceConfig& config, const Root& root) {
  SpawnPlan plan;
  plan.program = program;
  plan.log_path = ServiceLogPath(root, config.name);
  plan.old_log_path = plan.log_path + ".1";
  plan.argv_storage.push_back(program);
  for (const std::string& a : config.arguments) plan.argv_storage.push_back(a);
  auto ours = [](const char* entry) {
    for (const char* name : {"VAULTRIX_ROOT=", "VAULTRIX_RUNTIME=", "VAULTRIX_SVC_FD="}) {
      if (std::strncmp(entry, name, std::strlen(name)) == 0) return true;
    }
    return false;
  };
  for (char** e = environ; e && *e; ++e) {
    if (!ours(*e)) plan.env_storage.push_back(*e);
  }
  plan.env_storage.push_back("VAULTRIX_ROOT=" + root.dir);
  plan.env_storage.push_back("VAULTRIX_RUNTIME=" + root.runtime);
  plan.env_storage.push_back(std::string(wire::kStartFdVariable) + "=" +
                             std::to_string(kChildStartFd));
  for (std::string& s : plan.argv_storage) plan.argv.push_back(s.data());
  plan.argv.push_back(nullptr);
  for (std::string& s : plan.env_storage) plan.envp.push_back(s.data());
  plan.envp.push_back(nullptr);
  plan.exec_failure = wire::EncodeReady({kErrGenFailure, 0});
  return plan;
}

void DefaultSignals() {
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Writes all of `data`; false when the file cannot take it.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The log pump: copies what the service writes on its standard output and
// error into its log, moving a full log to "<log>.1". Runs after fork in a
// process that may have had other threads, so only async-signal-safe calls.
// It ignores the usual stop signals so the service never writes into a
// closed pipe; it ends when the last writer has closed.
[[noreturn]] void PumpLog(SpawnPlan& plan, int read_fd) {
  if (read_fd != 0) {
    dup2(read_fd, 0);
    read_fd = 0;
  }
  close_range(1, ~0U, 0);
  DefaultSignals();
  struct sigaction ign{};
  ign.sa_handler = SIG_IGN;
  for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGQUIT}) sigaction(sig, &ign, nullptr);
  if (chdir("/") != 0) _exit(1);
  auto open_log = [&](bool fresh) {
    return open(plan.log_path.c_str(),
                O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (fresh ? O_TRUNC : 0),
                0600);
  };
  int log = open_log(false);
  std::uint64_t size = 0;
  struct stat st;
  if (log >= 0 && fstat(log, &st) == 0) size = static_cast<std::uint64_t>(st.st_size);
  char buf[4096];
  for (;;) {
    ssize_t n = read(read_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (log >= 0 && size + static_cast<std::uint64_t>(n) > kServiceLogLimit && size > 0) {
      close(log);
      rename(plan.log_path.c_str(), plan.old_log_path.c_str());
      log = open_log(true);
      size = 0;
    }
    // A log that cannot be written still drains the pipe: the service must
    // never block on its own output.
    if (log >= 0 && WriteAll(log, buf, static_cast<std::size_t>(n))) {
      size += static_cast<std::uint64_t>(n);
    }
  }
  _exit(0);
}

// The grandchild: a detached process that becomes the service program, its
// standard output and error on `out_fd` (-1: /dev/null).
[[noreturn]] void BecomeService(SpawnPlan& plan, int start_fd, int out_fd) {
  if (start_fd != kChildStartFd) {
    if (dup2(start_fd, kChildStartFd) < 0) _exit(127);
  } else {
    fcntl(kChildStartFd, F_SETFD, 0);
  }
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd >= 0) dup2(null_fd, 0);
  if (out_fd < 0) out_fd = null_fd;
  if (out_fd >= 0) {
    dup2(out_fd, 1);
    dup2(out_fd, 2);
  }
  // Nothing of the caller's but the start channel reaches the service.
  close_range(kChildStartFd + 1, ~0U, 0);
  DefaultSignals();
  umask(022);
  if (chdir("/") != 0) _exit(127);
  execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
  Status err = FromErrno(errno);
  PutU32(reinterpret_cast<std::uint8_t*>(plan.exec_failure.data()) + 8, err);  // the result field
  send(kChildStartFd, plan.exec_failure.data(), plan.exec_failure.size(), MSG_NOSIGNAL);
  _exit(127);
}

// Double fork: the intermediate child starts a new session, forks the
// service and its log pump and exits at once, so neither is a child of ours
// (no zombie to reap) and neither has a terminal.
Status SpawnDetached(SpawnPlan& plan, int child_end) {
  pid_t mid = fork();
  if (mid < 0) return FromErrno(errno);
  if (mid == 0) {
    if (setsid() < 0) _exit(1);
    int out[2] = {-1, -1};
    // Without a pipe the service still starts, its output lost as before.
    if (pipe2(out, O_CLOEXEC) != 0) out[0] = out[1] = -1;
    pid_t service = fork();
    if (service < 0) _exit(1);
    if (service == 0) BecomeService(plan, child_end, out[1]);
    if (out[0] >= 0) {
      close(out[1]);
      pid_t pump = fork();
      if (pump == 0) PumpLog(plan, out[0]);
    }
    _exit(0);
  }
  int wstatus = 0;
  while (waitpid(mid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) return kErrNotEnoughMemory;  // fork failed
  return kSuccess;
}

}  // namespace

std::string ServiceLogPath(const Root& root, std::string_view name) {
  return root.dir + "/log/" + std::string(name) + ".log";
}

const char* StateName(std::uint32_t state) {
  switch (state) {
    case SERVICE_STOPPED: return "STOPPED";
    case SERVICE_START_PENDING: return "START_PENDING";
    case SERVICE_STOP_PENDING: return "STOP_PENDING";
    case SERVICE_RUNNING: return "RUNNING";
    case SERVICE_CONTINUE_PENDING: return "CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING: return "PAUSE_PENDING";
    case SERVICE_PAUSED: return "PAUSED";
    default: return "UNKNOWN";
  }
}

ServiceManager::ServiceManager(const Platform& platform) : platform_(platform) {}

Status ServiceManager::Create(const ServiceConfig& config) {
  if (Status s = CheckName(config.name); s != kSuccess) return s;
  std::string program = platform_.Native(config.image_path);
  if (config.image_path.empty() || program.empty() || program[0] != '/') {
    return kErrInvalidParameter;
  }
  for (const std::string& a : config.arguments) {
    // REG_MULTI_SZ cannot hold an empty string or an embedded NUL.
    if (a.empty() || a.find('\0') != std::string::npos) return kErrInvalidParameter;
  }
  const Registry& reg = platform_.registry();
  RegKey services;
  if (Status s = reg.CreateKey(Hive::kLocalMachine, kServicesKey, "", REG_OPTION_NON_VOLATILE,
                               KEY_ALL_ACCESS, &services);
      s != kSuccess) {
    return s;
  }
  RegKey key;
  std::uint32_t disposition = 0;
  if (Status s = services.CreateSubKey(config.name, "", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                       &key, &disposition);
      s != kSuccess) {
    return s;
  }
  if (disposition != REG_CREATED_NEW_KEY) return kErrServiceExists;
  std::string args = MultiString(config.arguments);
  Status s = key.SetString(kImagePath, config.image_path);
  if (s == kSuccess) {
    s = key.SetString(kDisplayName,
                      config.display_name.empty() ? config.name : config.display_name);
  }
  if (s == kSuccess) {
    s = key.SetValue(kArguments, REG_MULTI_SZ, args.data(), static_cast<std::uint32_t>(args.size()));
  }
  if (s == kSuccess) s = key.SetDword(kType, SERVICE_WIN32_OWN_PROCESS);
  if (s == kSuccess) s = key.SetDword(kStart, SERVICE_DEMAND_START);
  if (s != kSuccess) {
    services.DeleteTree(config.name);  // no half registration
    return s;
  }
  // A new registration starts with no history of an old one of that name.
  unlink(wire::StatusFile(ServiceFile(platform_.root(), config.name, ".sock")).c_str());
  return kSuccess;
}

Status ServiceManager::Delete(std::string_view name) {
  if (Status s = CheckName(name); s != kSuccess) return kErrServiceDoesNotExist;
  RegKey services;
  Status s = platform_.registry().OpenKey(Hive::kLocalMachine, kServicesKey, KEY_ALL_ACCESS,
                                          &services);
  if (s == kErrFileNotFound) return kErrServiceDoesNotExist;
  if (s != kSuccess) return s;
  RegKey key;
  s = services.OpenSubKey(name, KEY_READ, &key);
  if (s == kErrFileNotFound) return kErrServiceDoesNotExist;
  if (s != kSuccess) return s;
  return services.DeleteTree(name);
}

Status ServiceManager::Config(std::string_view name, ServiceConfig* out) const {
  if (CheckName(name) != kSuccess) return kErrServiceDoesNotExist;
  RegKey key;
  Status s = platform_.registry().OpenKey(Hive::kLocalMachine, ServiceKeyPath(name), KEY_READ, &key);
  if (s == kErrFileNotFound || s == kErrPathNotFound) return kErrServiceDoesNotExist;
  if (s != kSuccess) return s;
  ServiceConfig config;
  config.name = key.name().substr(key.name().rfind('\\') + 1);
  if (Status r = key.QueryString(kImagePath, &config.image_path); r != kSuccess) {
    // A key without a program is no service we can start.
    return r == kErrFileNotFound ? kErrServiceDoesNotExist : r;
  }
  if (key.QueryString(kDisplayName, &config.display_name) != kSuccess) {
    config.display_name = config.name;
  }
  std::uint32_t type = 0, size = 0;
  if (key.QueryValue(kArguments, &type, nullptr, &size) == kSuccess && type == REG_MULTI_SZ) {
    std::string raw(size, '\0');
    if (key.QueryValue(kArguments, &type, raw.data(), &size) == kSuccess) {
      raw.resize(size);
      config.arguments = SplitMultiString(raw);
    }
  }
  *out = std::move(config);
  return kSuccess;
}

std::vector<std::string> ServiceManager::List() const {
  std::vector<std::string> names;
  RegKey services;
  if (platform_.registry().OpenKey(Hive::kLocalMachine, kServicesKey, KEY_READ, &services) !=
      kSuccess) {
    return names;
  }
  std::vector<std::string> keys;
  services.EnumSubKeys(&keys);
  for (const std::string& k : keys) {
    ServiceConfig config;
    if (Config(k, &config) == kSuccess) names.push_back(config.name);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  });
  return names;
}

Status ServiceManager::Start(std::string_view name, const std::vector<std::string>& parameters) {
  ServiceConfig config;
  if (Status s = Config(name, &config); s != kSuccess) return s;
  const std::string socket_path = ServiceFile(platform_.root(), config.name, ".sock");
  const std::string lock_path = ServiceFile(platform_.root(), config.name, ".lock");
  if (socket_path.size() >= sizeof(sockaddr_un::sun_path)) return kErrFilenameExcedRange;

  wire::StartBlock block{config.name, socket_path, parameters};
  std::string block_bytes;
  if (Status s = wire::EncodeStartBlock(block, &block_bytes); s != kSuccess) return s;

  const std::string dir = wire::ServiceDir(platform_.root().runtime);
  if (Status s = CreateDirectories(dir, 0755); s != kSuccess) return s;
  UniqueFd lock(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (lock.get() < 0) return FromErrno(errno);
  // One start at a time: a second manager waits for the first to finish and
  // then finds the service running.
  bool locked = platform_.clock().WaitUntil(
      [&] { return flock(lock.get(), LOCK_EX | LOCK_NB) == 0; }, kStartTimeoutMs, 5);
  if (!locked) return kErrServiceRequestTimeout;

  Exchange ex = Ask(socket_path, {wire::kOpQuery, 0}, kQueryTimeoutMs);
  if (ex.reach == Reach::kFailed) return ex.error;
  // A process that reported stopped but has not ended yet no longer counts.
  if (ex.reach == Reach::kAnswered && ex.reply.status.current_state != SERVICE_STOPPED) {
    return kErrServiceAlreadyRunning;
  }

  // A process that reported stopped may still be ending, holding what a new
  // instance needs (such as a single-instance lock): the new one is started
  // once it has gone.
  if (!WaitUntilEnded(wire::AliveFile(socket_path))) return kErrServiceRequestTimeout;

  // What the last instance reported is no longer the news; a start that
  // fails leaves its own reason instead.
  unlink(wire::StatusFile(socket_path).c_str());
  std::string program = platform_.Native(config.image_path);
  Status started = kSuccess;
  if (access(program.c_str(), X_OK) != 0) {
    started = FromErrno(errno);
  } else {
    CreateDirectories(platform_.root().dir + "/log", 0755);
    started = Launch(program, config, block_bytes);
  }
  if (started != kSuccess) RecordStartFailure(socket_path, started);
  return started;
}

Status ServiceManager::Launch(const std::string& program, const ServiceConfig& config,
                              const std::string& block_bytes) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return FromErrno(errno);
  UniqueFd ours(pair[0]);
  UniqueFd theirs(pair[1]);
  SpawnPlan plan = MakePlan(program, config, platform_.root());
  if (Status s = SpawnDetached(plan, theirs.get()); s != kSuccess) return s;
  theirs.Reset();  // only the service holds the other end now: its exit reads as EOF

  if (Status s = wire::SendMessage(ours.get(), block_bytes); s != kSuccess) {
    // It ended before reading: an exec failure says why.
    std::string bytes;
    wire::ReadyReply ready;
    if (wire::ReceiveMessage(ours.get(), wire::kReadySize, 100, &bytes) == kSuccess &&
        wire::DecodeReady(bytes, &ready) && ready.result != kSuccess) {
      return ready.result;
    }
    return kErrServiceRequestTimeout;
  }
  std::string bytes;
  Status s = wire::ReceiveMessage(ours.get(), wire::kReadySize, kStartTimeoutMs, &bytes);
  // The program ended without a dispatcher, or never answered: as Windows
  // reports a service that did not respond to the start request.
  if (s == kErrBrokenPipe || s == kErrWaitTimeout) return kErrServiceRequestTimeout;
  if (s != kSuccess) return s;
  wire::ReadyReply ready;
  if (!wire::DecodeReady(bytes, &ready)) return kErrInvalidData;
  return ready.result;
}

Status ServiceManager::Control(std::string_view name, std::uint32_t control,
                               ServiceStatus* status) {
  ServiceStatus local;
  if (!status) status = &local;
  Exchange ex = Ask(ServiceFile(platform_.root(), name, ".sock"), {wire::kOpControl, control},
                    kControlTimeoutMs);
  if (ex.reach == Reach::kFailed) return ex.error;
  if (ex.reach == Reach::kNotRunning) {
    ServiceConfig config;
    if (Status s = Config(name, &config); s != kSuccess) return s;
    *status = StoppedStatus();
    return kErrServiceNotActive;
  }
  *status = ex.reply.status;
  return ex.reply.result;
}

Status ServiceManager::Query(std::string_view name, ServiceStatus* status) const {
  ServiceStatus local;
  if (!status) status = &local;
  Exchange ex = Ask(ServiceFile(platform_.root(), name, ".sock"), {wire::kOpQuery, 0},
                    kQueryTimeoutMs);
  if (ex.reach == Reach::kFailed) return ex.error;
  if (ex.reach == Reach::kAnswered) {
    *status = ex.reply.status;
    return ex.reply.result;
  }
  ServiceConfig config;
  if (Status s = Config(name, &config); s != kSuccess) return s;
  if (StartUnderWay(ServiceFile(platform_.root(), name, ".lock"))) {
    *status = StoppedStatus();
    status->current_state = SERVICE_START_PENDING;
  } else {
    *status = LastReported(ServiceFile(platform_.root(), name, ".sock"));
  }
  return kSuccess;
}

int ServiceManager::ProcessId(std::string_view name) const {
  Exchange ex = Ask(ServiceFile(platform_.root(), name, ".sock"), {wire::kOpQuery, 0},
                    kQueryTimeoutMs);
  if (ex.reach != Reach::kAnswered || ex.reply.status.current_state == SERVICE_STOPPED) return 0;
  return static_cast<int>(ex.reply.pid);
}

Status ServiceManager::WaitWhilePending(std::string_view name, std::uint32_t pending,
                                        std::uint32_t timeout_ms, ServiceStatus* status,
                                        const std::function<void(const ServiceStatus&)>& on_change,
                                        std::uint32_t poll_ms) const {
  ServiceStatus local;
  if (!status) status = &local;
  Status result = kSuccess;
  std::uint32_t last_state = 0;
  bool settled = platform_.clock().WaitUntil(
      [&] {
        result = Query(name, status);
        if (result != kSuccess) return true;
        if (status->current_state != last_state) {
          last_state = status->current_state;
          if (on_change) on_change(*status);
        }
        return status->current_state != pending;
      },
      timeout_ms, poll_ms == 0 ? 1 : poll_ms);
  if (result != kSuccess) return result;
  return settled ? kSuccess : kErrServiceRequestTimeout;
}

}  // namespace plat::svc
