// The messages between the service manager and a service's dispatcher.
//
// Two channels, both SOCK_SEQPACKET (one send is one message):
//  - the start channel, a socket pair the manager hands to the program it
//    spawns: the manager sends one StartBlock, the dispatcher answers with one
//    ReadyReply once it serves its control socket;
//  - the control socket <run>/svc/<name>.sock: one Request, one Reply per
//    connection.
// Every field is a little-endian u32; texts carry their length.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/error.h"
#include "plat/svc.h"

namespace plat::svc::wire {

inline constexpr std::uint32_t kMagic = 0x43535856;  // "VXSC"

enum Op : std::uint32_t {
  kOpQuery = 1,
  kOpControl = 2,
  kOpStart = 3,
  kOpReady = 4,
};

// The environment variable that names the start channel's descriptor.
inline constexpr const char* kStartFdVariable = "VAULTRIX_SVC_FD";

struct Request {
  std::uint32_t op = kOpQuery;
  std::uint32_t control = 0;
};
inline constexpr std::size_t kRequestSize = 16;  // magic, op, control, reserved

struct Reply {
  Status result = kSuccess;
  std::uint32_t pid = 0;
  ServiceStatus status;
};
inline constexpr std::size_t kStatusSize = 7 * 4;
inline constexpr std::size_t kReplySize = 16 + kStatusSize;  // magic, result, pid, reserved
static_assert(kStatusSize == 28);
static_assert(kReplySize == 44);

struct StartBlock {
  std::string service_name;  // as registered
  std::string socket_path;   // where the dispatcher serves controls
  std::vector<std::string> parameters;
};
// magic, op, count, then (length, bytes) for the name, the path and each parameter.
inline constexpr std::size_t kStartHeaderSize = 12;
inline constexpr std::size_t kMaxStartBlock = 64 * 1024;
inline constexpr std::uint32_t kMaxParameters = 1024;

struct ReadyReply {
  Status result = kSuccess;
  std::uint32_t pid = 0;
};
inline constexpr std::size_t kReadySize = 16;  // magic, op, result, pid

std::string EncodeRequest(const Request& request);
// False for anything but exactly one well-formed request.
bool DecodeRequest(std::string_view bytes, Request* out);

std::string EncodeReply(const Reply& reply);
bool DecodeReply(std::string_view bytes, Reply* out);

// Fails with kErrInvalidParameter when the block would exceed kMaxStartBlock
// or kMaxParameters.
Status EncodeStartBlock(const StartBlock& block, std::string* out);
bool DecodeStartBlock(std::string_view bytes, StartBlock* out);

std::string EncodeReady(const ReadyReply& ready);
bool DecodeReady(std::string_view bytes, ReadyReply* out);

// Where a service's control socket and start lock live: <run>/svc/ and the
// service name lower-cased (names are case-insensitive) with every byte
// outside [a-z0-9_-] percent-encoded, so no name can leave the directory;
// a stem longer than kMaxStem is cut and ends in "~" and a hash of the name.
inline constexpr std::size_t kMaxStem = 64;
std::string ServiceDir(const std::string& runtime);
std::string FileStem(std::string_view service_name);
// Next to the control socket <name>.sock: <name>.alive, which the service's
// process holds a shared flock on for as long as it lives (its kernel drops
// it when the process ends, however it ends).
std::string AliveFile(const std::string& socket_path);
// Next to the control socket: <name>.status, the last status the service
// reported, kept after its process has gone. It holds one Reply (result 0,
// the reporting process's id), replaced atomically at every report.
std::string StatusFile(const std::string& socket_path);

// Sends one message; never raises SIGPIPE.
Status SendMessage(int fd, std::string_view bytes);
// Receives one message of at most `max` bytes, waiting at most `timeout_ms`
// of real time (the peer is another process; no clock can hurry it).
// kErrWaitTimeout on time-out, kErrBrokenPipe when the peer closed,
// kErrInvalidData for a message longer than `max`.
Status ReceiveMessage(int fd, std::size_t max, int timeout_ms, std::string* out);

}  // namespace plat::svc::wire
