// The service program's side: the dispatcher that serves the control socket,
// runs ServiceMain on a thread of its own and calls the control handler on
// the thread that called StartServiceCtrlDispatcher.
//
// Two threads of ours: the dispatcher thread (the caller) runs the handler;
// an I/O thread accepts connections, answers status queries from the stored
// status at once and hands controls to the dispatcher thread. So a query is
// never held up by a handler that takes its time, as with the Windows
// service controller, which answers queries from what it was last told.
//
// Anyone may connect to the socket, so the I/O thread never waits on one
// client: it serves every connection whose request has come, closes one
// that has sent nothing within the request time-out, and when too many are
// open it drops the oldest of another user's first. A flood of idle
// connections can so never keep root or the service's own user out.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "plat/clock.h"
#include "plat/file.h"
#include "plat/svc.h"
#include "svc_wire.h"
#include "unix_socket.h"

namespace plat::svc {

namespace {

// A client sends its request right after connecting.
constexpr int kRequestTimeoutMs = 1000;
constexpr int kListenBacklog = 128;
// Connections held open while their request has not come.
constexpr std::size_t kMaxWaitingClients = 64;
// Controls waiting for the handler beyond this are refused as the Windows
// controller refuses a service that cannot take more.
constexpr std::size_t kMaxQueuedControls = 16;
// How long the dispatcher waits for the manager's start block; the manager
// sends it right after spawning.
constexpr int kStartBlockTimeoutMs = 5000;

struct QueuedControl {
  std::uint32_t control;
  int fd;  // the client's connection, answered when the handler returned
};

// The one dispatcher of this process (there is one service per process).
struct Dispatcher {
  std::mutex mu;
  std::condition_variable cv;
  bool active = false;  // between start and return of StartServiceCtrlDispatcher
  ServiceStatus status;
  HandlerFunction handler = nullptr;
  std::deque<QueuedControl> controls;
  bool main_returned = false;
  // While the handler runs: what it reported itself. The answer to a control
  // is that, not a later report of ServiceMain's (a stop's answer is stop
  // pending even when ServiceMain reported stopped before the handler
  // returned).
  std::thread::id dispatcher_thread;
  bool in_handler = false;
  bool handler_reported = false;
  ServiceStatus handler_status;
  // Where every report is kept for the manager once this process has gone.
  std::string status_path;
};

// Never destroyed: threads of the service may still report while the
// process exits.
Dispatcher& State() {
  static Dispatcher* d = new Dispatcher;
  return *d;
}

// Keeps the current status in the status file; called with d.mu held, so
// reports reach the file in the order they were made.
void Record(const Dispatcher& d) {
  if (d.status_path.empty()) return;
  wire::Reply record;
  record.pid = static_cast<std::uint32_t>(getpid());
  record.status = d.status;
  const Status saved = LastError();  // a report's caller sees only its own result
  WriteFileAtomic(d.status_path, wire::EncodeReply(record), 0644);
  SetLastError(saved);
}

void Reply(int fd, Status result, const ServiceStatus& status) {
  wire::Reply reply;
  reply.result = result;
  reply.pid = static_cast<std::uint32_t>(getpid());
  reply.status = status;
  wire::SendMessage(fd, wire::EncodeReply(reply));
}

bool MayControl(int fd) {
  struct ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == 0 || cred.uid == geteuid();
}

// What a control meets before it reaches the handler. kSuccess to deliver.
Status Admit(const ServiceStatus& status, std::uint32_t control) {
  if (status.current_state == SERVICE_STOPPED) return kErrServiceNotActive;
  switch (control) {
    case SERVICE_CONTROL_STOP:
      return (status.controls_accepted & SERVICE_ACCEPT_STOP) ? kSuccess
                                                              : kErrInvalidServiceControl;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
      return (status.controls_accepted & SERVICE_ACCEPT_PAUSE_CONTINUE)
                 ? kSuccess
                 : kErrInvalidServiceControl;
    default:
      return kSuccess;  // interrogate and every other code go to the handler
  }
}

// Serves one connection whose request is `bytes`: a query is answered here;
// a control is queued for the dispatcher thread, which answers and closes
// the connection.
void Serve(Dispatcher& d, int fd, bool privileged, const std::string& bytes) {
  wire::Request request;
  if (!wire::DecodeRequest(bytes, &request)) {
    close(fd);
    return;
  }
  std::unique_lock<std::mutex> lock(d.mu);
  ServiceStatus status = d.status;
  if (request.op == wire::kOpQuery) {
    lock.unlock();
    Reply(fd, kSuccess, status);
    close(fd);
    return;
  }
  Status admit = kSuccess;
  if (!privileged) {
    admit = kErrAccessDenied;
  } else {
    admit = Admit(status, request.control);
    if (admit == kSuccess && d.controls.size() >= kMaxQueuedControls) {
      admit = kErrServiceCannotAcceptCtrl;
    }
  }
  if (admit != kSuccess) {
    lock.unlock();
    Reply(fd, admit, status);
    close(fd);
    return;
  }
  d.controls.push_back({request.control, fd});
  lock.unlock();
  d.cv.notify_all();
}

// A connection whose request has not come yet.
struct Waiting {
  int fd;
  std::uint64_t since_ms;
  bool privileged;  // root or the service's own user
};

// Makes room for one more connection: drops the oldest of another user, or
// failing that the oldest of all.
void DropOne(std::vector<Waiting>* waiting) {
  auto victim = waiting->begin();
  for (auto it = waiting->begin(); it != waiting->end(); ++it) {
    if (!it->privileged) {
      victim = it;
      break;
    }
  }
  close(victim->fd);
  waiting->erase(victim);
}

void IoLoop(Dispatcher& d, int listen_fd, int wake_fd) {
  // Real time: the clients are other processes.
  Clock& clock = Clock::Default();
  std::vector<Waiting> waiting;
  std::vector<struct pollfd> fds;
  for (;;) {
    const std::uint64_t now = clock.MonotonicMs();
    // Connections that said nothing in time are closed; the next deadline
    // bounds the wait.
    int wait_ms = -1;
    for (auto it = waiting.begin(); it != waiting.end();) {
      const std::uint64_t age = now - it->since_ms;
      if (age >= static_cast<std::uint64_t>(kRequestTimeoutMs)) {
        close(it->fd);
        it = waiting.erase(it);
        continue;
      }
      const int left = kRequestTimeoutMs - static_cast<int>(age);
      if (wait_ms < 0 || left < wait_ms) wait_ms = left;
      ++it;
    }
    fds.assign({{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}});
    for (const Waiting& w : waiting) fds.push_back({w.fd, POLLIN, 0});
    int r = poll(fds.data(), fds.size(), wait_ms);  // woken by a client or by the end of the service
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) break;

    // Requests that came, in the order their connections were made.
    std::vector<Waiting> still;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      const short events = fds[i + 2].revents;
      if (events == 0) {
        still.push_back(waiting[i]);
        continue;
      }
      // One byte more than a request tells a long message from one that fits.
      std::string bytes(wire::kRequestSize + 1, '\0');
      ssize_t n = recv(waiting[i].fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_TRUNC);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        still.push_back(waiting[i]);
        continue;
      }
      if (n <= 0 || static_cast<std::size_t>(n) > wire::kRequestSize) {
        close(waiting[i].fd);
        continue;
      }
      bytes.resize(static_cast<std::size_t>(n));
      Serve(d, waiting[i].fd, waiting[i].privileged, bytes);
    }
    waiting.swap(still);

    if (!(fds[0].revents & POLLIN)) continue;
    // Takes every connection the backlog holds, so none waits behind another.
    for (;;) {
      int client = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client < 0) break;
      if (waiting.size() >= kMaxWaitingClients) DropOne(&waiting);
      waiting.push_back({client, clock.MonotonicMs(), MayControl(client)});
    }
  }
  for (const Waiting& w : waiting) close(w.fd);
}

// Reads the start block from the channel the manager gave us.
Status TakeStartChannel(int* fd_out, wire::StartBlock* block) {
  const char* value = std::getenv(wire::kStartFdVariable);
  if (!value || !*value) return kErrFailedServiceControllerConnect;
  char* end = nullptr;
  long fd = std::strtol(value, &end, 10);
  // Our own children must not take the channel for theirs.
  unsetenv(wire::kStartFdVariable);
  struct stat st;
  if (*end != '\0' || fd < 0 || fd > 1 << 20 || fstat(static_cast<int>(fd), &st) != 0 ||
      !S_ISSOCK(st.st_mode)) {
    return kErrFailedServiceControllerConnect;
  }
  *fd_out = static_cast<int>(fd);
  fcntl(*fd_out, F_SETFD, FD_CLOEXEC);
  std::string bytes;
  if (wire::ReceiveMessage(*fd_out, wire::kMaxStartBlock, kStartBlockTimeoutMs, &bytes) !=
          kSuccess ||
      !wire::DecodeStartBlock(bytes, block)) {
    return kErrFailedServiceControllerConnect;
  }
  return kSuccess;
}

// Tells the manager how the start went and gives the channel up.
void AnswerStart(int channel, Status result) {
  wire::SendMessage(channel, wire::EncodeReady({result, static_cast<std::uint32_t>(getpid())}));
  close(channel);
}

Status Listen(const std::string& path, int* fd_out, struct stat* bound) {
  sockaddr_un addr;
  if (!FillUnixAddress(path, &addr)) return kErrFilenameExcedRange;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return FromErrno(errno);
  // A socket left by a process that died; the manager holds the start lock,
  // so no live dispatcher owns it.
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      chmod(path.c_str(), 0666) != 0 ||  // anyone may query; controls check the caller
      listen(fd, kListenBacklog) != 0 || stat(path.c_str(), bound) != 0) {
    Status s = FromErrno(errno);
    close(fd);
    return s;
  }
  *fd_out = fd;
  return kSuccess;
}

// Kept until the process ends: a start that finds the lock held waits until
// this process, stopped or not, has gone.
void HoldAliveLock(const std::string& socket_path) {
  static int alive = -1;
  if (alive >= 0) return;
  alive = open(wire::AliveFile(socket_path).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (alive >= 0) flock(alive, LOCK_SH);
}

// Removes the socket unless a newer instance has already put its own there.
void Unlisten(const std::string& path, int fd, const struct stat& bound) {
  close(fd);
  struct stat now;
  if (stat(path.c_str(), &now) == 0 && now.st_ino == bound.st_ino && now.st_dev == bound.st_dev) {
    unlink(path.c_str());
  }
}

}  // namespace

Status StartServiceCtrlDispatcher(const Platform& platform, std::string_view name,
                                  ServiceMainFunction service_main) {
  Dispatcher& d = State();
  {
    std::lock_guard<std::mutex> lock(d.mu);
    if (d.active) return kErrServiceAlreadyRunning;
  }
  if (!service_main) return kErrInvalidParameter;
  int channel = -1;
  wire::StartBlock block;
  Status s = TakeStartChannel(&channel, &block);
  if (s != kSuccess) {
    if (channel >= 0) AnswerStart(channel, s);
    return s;
  }
  HoldAliveLock(block.socket_path);
  int listen_fd = -1;
  struct stat bound{};
  s = Listen(block.socket_path, &listen_fd, &bound);
  if (s != kSuccess) {
    AnswerStart(channel, s);
    return s;
  }
  int wake[2];
  if (pipe2(wake, O_CLOEXEC) != 0) {
    s = FromErrno(errno);
    Unlisten(block.socket_path, listen_fd, bound);
    AnswerStart(channel, s);
    return s;
  }
  {
    std::lock_guard<std::mutex> lock(d.mu);
    d.active = true;
    d.status = ServiceStatus{};
    d.status.current_state = SERVICE_START_PENDING;
    d.status.wait_hint = 2000;
    d.handler = nullptr;
    d.controls.clear();
    d.main_returned = false;
    d.dispatcher_thread = std::this_thread::get_id();
    d.in_handler = false;
    d.status_path = wire::StatusFile(block.socket_path);
    Record(d);
  }
  AnswerStart(channel, kSuccess);

  std::vector<std::string> args;
  args.push_back(block.service_name);
  for (std::string& p : block.parameters) args.push_back(std::move(p));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::thread io(IoLoop, std::ref(d), listen_fd, wake[0]);
  std::thread service_thread([&] {
    service_main(static_cast<int>(args.size()), argv.data());
    {
      std::lock_guard<std::mutex> lock(d.mu);
      d.main_returned = true;
    }
    d.cv.notify_all();
  });

  // The dispatcher thread: run the handler for every control, in order.
  std::unique_lock<std::mutex> lock(d.mu);
  for (;;) {
    d.cv.wait(lock, [&] { return d.main_returned || !d.controls.empty(); });
    if (d.main_returned) break;
    QueuedControl c = d.controls.front();
    d.controls.pop_front();
    HandlerFunction handler = d.handler;
    d.in_handler = true;
    d.handler_reported = false;
    lock.unlock();
    if (handler) handler(c.control);
    lock.lock();
    d.in_handler = false;
    ServiceStatus after = d.handler_reported ? d.handler_status : d.status;
    lock.unlock();
    Reply(c.fd, kSuccess, after);
    close(c.fd);
    lock.lock();
  }
  // ServiceMain has returned: whatever it last said, the service is stopped.
  if (d.status.current_state != SERVICE_STOPPED) {
    d.status.current_state = SERVICE_STOPPED;
    d.status.controls_accepted = 0;
    d.status.check_point = 0;
    d.status.wait_hint = 0;
    Record(d);
  }
  lock.unlock();
  close(wake[1]);  // ends the I/O loop
  io.join();
  service_thread.join();
  close(wake[0]);
  Unlisten(block.socket_path, listen_fd, bound);
  lock.lock();
  for (const QueuedControl& c : d.controls) {
    Reply(c.fd, kErrServiceNotActive, d.status);
    close(c.fd);
  }
  d.controls.clear();
  d.handler = nullptr;
  d.active = false;
  return kSuccess;
}

StatusHandle RegisterServiceCtrlHandler(std::string_view name, HandlerFunction handler) {
  Dispatcher& d = State();
  if (!handler) {
    SetLastError(kErrInvalidParameter);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(d.mu);
  if (!d.active) {
    SetLastError(kErrServiceNotInExe);
    return nullptr;
  }
  d.handler = handler;
  return &d;
}

bool SetServiceStatus(StatusHandle handle, const ServiceStatus& status) {
  Dispatcher& d = State();
  std::lock_guard<std::mutex> lock(d.mu);
  if (handle != &d || !d.active) {
    SetLastError(kErrInvalidHandle);
    return false;
  }
  if (status.current_state < SERVICE_STOPPED || status.current_state > SERVICE_PAUSED) {
    SetLastError(kErrInvalidData);
    return false;
  }
  d.status = status;
  Record(d);
  if (d.in_handler && std::this_thread::get_id() == d.dispatcher_thread) {
    d.handler_reported = true;
    d.handler_status = status;
  }
  return true;
}

}  // namespace plat::svc
