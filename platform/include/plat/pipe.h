// Named pipes in message mode ("\\.\PIPE\name") on SOCK_SEQPACKET Unix
// sockets at <run>/pipe/<name>.
//
// One Write is one message and one Read returns one message, as a Windows
// pipe in message read mode does. A client finds a pipe busy when as many
// clients as the server allows already wait to be accepted (a full listen
// backlog); it then waits for the pipe and tries again.
//
// Machines: "." and this computer's name (also "localhost" and the loopback
// addresses) are this machine. Another machine is reached only when the
// registry value HKLM\SOFTWARE\Vaultrix\Platform\Pipes\Hosts\<host> maps it
// to an address: a local address means this machine's pipes, an absolute
// path names the pipe directory of another installation (a second root, a
// shared mount). Pipes are never carried over a network port, so any other
// host is unreachable (kErrBadNetPath).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/error.h"
#include "plat/platform.h"
#include "plat/registry.h"
#include "plat/root.h"

namespace plat {

inline constexpr Status kErrSemTimeout = 121;  // WaitNamedPipe ran out of time

inline constexpr std::string_view kPipeHostsKey = "SOFTWARE\\Vaultrix\\Platform\\Pipes\\Hosts";

// NMPWAIT_USE_DEFAULT_WAIT: the time-out a server gives its pipe when it
// names none, 50 ms as on Windows.
inline constexpr std::uint32_t kPipeDefaultWaitMs = 50;
// As many waiting clients as the system allows (PIPE_UNLIMITED_INSTANCES).
inline constexpr unsigned kPipeUnlimitedInstances = 255;
// The largest message a pipe carries; a larger Write fails.
inline constexpr std::size_t kPipeMaxMessage = 128 * 1024;

// The directory that holds this installation's pipes: <run>/pipe.
std::string PipeDirectory(const Root& root);

// The data representation of the server on a mapped host: the optional
// REG_DWORD value "<host>.SystemType" beside the host's address under
// kPipeHostsKey. 0, the client's own representation, when there is none.
std::uint8_t PipeHostSystemType(const Registry& registry, std::string_view host);

// Whether pipes of `host` are this installation's own: an empty host, ".",
// a name or loopback address of this computer, or a host that kPipeHostsKey
// maps to a local address or to this installation's pipe directory. A host
// that is not this machine may be down without this machine standing in.
bool PipeHostIsThisMachine(const Platform& platform, std::string_view host);

// "\\host\PIPE\name" split into its parts; false for another form or an
// empty or unsafe name (a name may not contain '/' or be "." or "..").
struct PipeName {
  std::string host;
  std::string name;
};
bool ParsePipeName(std::string_view text, PipeName* out);

// One connected end of a pipe. Movable, closed when destroyed.
class Pipe {
 public:
  Pipe() = default;
  ~Pipe();
  Pipe(Pipe&& other) noexcept;
  Pipe& operator=(Pipe&& other) noexcept;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // SetNamedPipeHandleState(PIPE_READMODE_MESSAGE): these pipes always read
  // whole messages, so this only checks the handle.
  Status SetMessageReadMode();

  // Sends `size` bytes as one message (1 to kPipeMaxMessage bytes; an empty
  // message cannot be told from the peer's close, so it is refused with
  // kErrInvalidParameter). kErrBrokenPipe when the peer is gone.
  Status Write(const void* data, std::size_t size);

  // Reads the next message, waiting for it. `*done` is the bytes copied.
  // A message longer than `capacity` yields its first `capacity` bytes and
  // kErrMoreData; the next Read returns the rest, as on Windows. An empty
  // message (Write never sends one, a foreign peer may) reads as success
  // with `*done` 0. kErrBrokenPipe when the peer has closed its end.
  Status Read(void* data, std::size_t capacity, std::size_t* done);

  // As Read, but without waiting: kErrNoData when no message is queued.
  Status ReadAvailable(void* data, std::size_t capacity, std::size_t* done);

  // Waits until a Read would not wait: a message (or the rest of a long one)
  // is there, or the peer has closed its end. kErrSemTimeout when nothing
  // came within `timeout_ms`, measured on `clock`.
  Status WaitForMessage(Clock& clock, std::uint32_t timeout_ms);

  // Looks for a message without waiting, yielding the processor between
  // looks, at most `looks` times: true as soon as a Read would not wait.
  // For a server that expects its client back within microseconds, where
  // sleeping and being woken would cost more than the wait itself.
  bool YieldForMessage(int looks);

  // WaitForMessage, then Read: kErrSemTimeout when nothing came within
  // `timeout_ms` (0: only what is queued now). On the system clock the
  // wait and the read are one system call.
  Status ReadWithin(Clock& clock, std::uint32_t timeout_ms, void* data, std::size_t capacity,
                    std::size_t* done);

  void Close();

 private:
  friend class PipeServer;
  friend class PipeClient;
  explicit Pipe(int fd) : fd_(fd) {}
  // How ReadMessage waits: not at all, for as long as it takes, or for the
  // socket's receive timeout (kErrNoData when it ran out or a signal came).
  enum class Wait { kNo, kYes, kTimed };
  Status ReadMessage(void* data, std::size_t capacity, std::size_t* done, Wait wait);

  int fd_ = -1;
  std::vector<unsigned char> rest_;  // unread tail of a message longer than a Read
  std::size_t rest_at_ = 0;
  std::uint32_t receive_timeout_ms_ = 0;  // the socket's SO_RCVTIMEO (0: none)
};

// The server's end: the pipe name bound in this installation's pipe directory.
class PipeServer {
 public:
  PipeServer() = default;
  ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // CreateNamedPipe: makes the pipe `name` (no host part) with room for
  // `instances` clients waiting to be accepted (1 to kPipeUnlimitedInstances).
  // A pipe that a live server already serves gives kErrAccessDenied; a stale
  // socket left by a dead server is replaced. `mode` is the socket's
  // permission: who may connect.
  Status Create(const Root& root, std::string_view name, unsigned instances,
                unsigned mode = 0660);

  // ConnectNamedPipe: waits for the next client and hands over its end.
  // kErrOperationAborted once Shutdown was called.
  Status Accept(Pipe* out);

  // Wakes a thread blocked in Accept; later Accepts fail. Safe from any thread.
  void Shutdown();
  // Stops serving and removes the pipe's name.
  void Close();

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// The client's side: CreateFile on a pipe name and WaitNamedPipe.
class PipeClient {
 public:
  explicit PipeClient(const Platform& platform) : platform_(platform) {}
  ~PipeClient();
  PipeClient(const PipeClient&) = delete;
  PipeClient& operator=(const PipeClient&) = delete;

  // Connects to "\\host\PIPE\name". Results: kErrPipeBusy when the server
  // has no room for another client, kErrFileNotFound when no server serves
  // the name, kErrAccessDenied when the pipe refuses this user,
  // kErrBadNetPath when the machine cannot be reached, kErrInvalidName for a
  // text that is not a pipe name.
  Status Open(std::string_view pipe_name, Pipe* out);

  // Waits up to `timeout_ms` (measured on the platform's clock) until the
  // pipe has room for a client; success then, kErrSemTimeout when the time
  // ran out, or the error Open would give for a missing pipe. The room found
  // is kept for this client's next Open of the same name.
  Status Wait(std::string_view pipe_name, std::uint32_t timeout_ms = kPipeDefaultWaitMs);

  // The socket path a pipe name reaches, or an error as Open gives it.
  Status Resolve(std::string_view pipe_name, std::string* socket_path) const;

 private:
  const Platform& platform_;
  std::string reserved_name_;  // a connection Wait made, for the next Open
  int reserved_fd_ = -1;
};

}  // namespace plat
