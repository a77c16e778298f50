#include "plat/messenger.h"

#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "plat/netmap.h"
#include "plat/sysinfo.h"
#include "unique_fd.h"

namespace plat {

namespace {

constexpr const char* kPortValue = "Port";
constexpr const char* kTimeoutValue = "TimeoutMs";
constexpr const char* kCodePageValue = "OemCodePage";

// A session message longer than this is not a reply to anything we send.
constexpr std::size_t kMaxReply = 64 * 1024;

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

void PutLe16(std::string* out, std::uint16_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8));
}

// The fixed 32-byte SMB header of a request. No session, no tree: a message
// needs neither.
std::string SmbHeader(std::uint8_t command) {
  std::string h;
  h.append("\xFFSMB", 4);
  h.push_back(static_cast<char>(command));
  h.append(4, '\0');           // status
  h.push_back('\x18');         // flags: case-insensitive, canonical paths
  PutLe16(&h, 0x0001);         // flags2: long names allowed
  PutLe16(&h, 0);              // pid high
  h.append(8, '\0');           // security features
  PutLe16(&h, 0);              // reserved
  PutLe16(&h, 0);              // tid
  PutLe16(&h, static_cast<std::uint16_t>(getpid() & 0xFFFF));
  PutLe16(&h, 0);              // uid
  PutLe16(&h, 1);              // mid
  static_assert(smbmsg::kHeaderSize == 32);
  return h;
}

// The end of one wait on the peer, on the clock that measures it. Every
// wait checks it, so a peer that keeps the connection busy (keep-alives,
// one byte at a time) cannot hold the sender past it, and a wait that a
// signal interrupts goes on with what is left.
class Deadline {
 public:
  Deadline(Clock& clock, std::uint32_t ms) : clock_(clock), end_(clock.MonotonicMs() + ms) {}
  // What is left, in milliseconds; 0 once it has passed.
  int Left() const {
    const std::uint64_t now = clock_.MonotonicMs();
    return now >= end_ ? 0 : static_cast<int>(end_ - now);
  }

 private:
  Clock& clock_;
  std::uint64_t end_;
};

// Waits until `fd` has `events`; false once the deadline has passed. A
// wait that comes back past its deadline (a signal, a pause of the whole
// service that outlasted it) first looks whether what it waited for came
// meanwhile: the deadline is judged after that look, never instead of it.
bool WaitReady(int fd, short events, const Deadline& deadline) {
  for (;;) {
    const int left = deadline.Left();
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, left);
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Connects within the time-out; kErrBadNetPath when no address answers.
Status Connect(const std::string& host, std::uint32_t port, std::uint32_t timeout_ms, Clock& clock,
               UniqueFd* out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || list == nullptr) {
    return kErrNameNotFound;
  }
  Status result = kErrBadNetPath;
  const Deadline deadline(clock, timeout_ms);
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    // Non-blocking for its whole life: every wait is a poll on the deadline.
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                      ai->ai_protocol);
    if (fd < 0) continue;
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    // An interrupted connect goes on in the background, like one in progress.
    if (rc != 0 && (errno == EINPROGRESS || errno == EINTR)) {
      int err = 0;
      socklen_t len = sizeof err;
      rc = WaitReady(fd, POLLOUT, deadline) &&
                   getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0
               ? 0
               : -1;
    }
    if (rc != 0) {
      ::close(fd);
      continue;
    }
    out->Reset(fd);
    result = kSuccess;
    break;
  }
  freeaddrinfo(list);
  return result;
}

bool WriteAll(int fd, const std::string& data, const Deadline& deadline) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && WaitReady(fd, POLLOUT, deadline)) continue;
    return false;
  }
  return true;
}

bool ReadAll(int fd, char* data, std::size_t size, const Deadline& deadline) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::recv(fd, data + done, size - done, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && WaitReady(fd, POLLIN, deadline)) continue;
    return false;
  }
  return true;
}

// Reads one session message, skipping keep-alives, all within `deadline`.
// False on a closed or silent connection or an oversized message.
bool ReadSessionMessage(int fd, const Deadline& deadline, std::uint8_t* type,
                        std::string* payload) {
  for (;;) {
    unsigned char h[4];
    if (!ReadAll(fd, reinterpret_cast<char*>(h), sizeof h, deadline)) return false;
    std::size_t length = (static_cast<std::size_t>(h[1] & 0x01) << 16) |
                         (static_cast<std::size_t>(h[2]) << 8) | h[3];
    if (length > kMaxReply) return false;
    payload->assign(length, '\0');
    if (length > 0 && !ReadAll(fd, payload->data(), length, deadline)) return false;
    if (h[0] == smbmsg::kKeepAlive) continue;
    *type = h[0];
    return true;
  }
}

// One request and its reply: the time-out bounds the whole exchange.
bool Exchange(int fd, const std::string& request, std::uint32_t timeout_ms, Clock& clock,
              std::uint8_t* type, std::string* reply) {
  const Deadline deadline(clock, timeout_ms);
  return WriteAll(fd, request, deadline) && ReadSessionMessage(fd, deadline, type, reply);
}

enum class Reply { kOk, kRefused, kMalformed };

// Checks an SMB reply to `command`: the header, the command and a zero
// status. A well-formed error reply is a refusal.
Reply CheckSmbReply(const std::string& p, std::uint8_t command, std::string* words) {
  if (p.size() < smbmsg::kHeaderSize + 1 || std::memcmp(p.data(), "\xFFSMB", 4) != 0 ||
      static_cast<std::uint8_t>(p[4]) != command) {
    return Reply::kMalformed;
  }
  bool ok = p[5] == 0 && p[6] == 0 && p[7] == 0 && p[8] == 0;
  std::size_t wc = static_cast<std::uint8_t>(p[smbmsg::kHeaderSize]);
  if (p.size() < smbmsg::kHeaderSize + 1 + 2 * wc) return Reply::kMalformed;
  if (words) *words = p.substr(smbmsg::kHeaderSize + 1, 2 * wc);
  return ok ? Reply::kOk : Reply::kRefused;
}

}  // namespace

MessengerOptions MessengerOptions::FromRegistry(const Registry& registry) {
  MessengerOptions options;
  RegKey key;
  if (registry.OpenKey(Hive::kLocalMachine, kMessengerKey, KEY_READ, &key) != kSuccess) {
    return options;
  }
  std::uint32_t v = 0;
  if (key.QueryDword(kPortValue, &v) == kSuccess && v > 0 && v <= 65535) options.port = v;
  if (key.QueryDword(kTimeoutValue, &v) == kSuccess && v > 0 && v <= 600000) {
    options.timeout_ms = v;
  }
  std::string cp;
  if (key.QueryString(kCodePageValue, &cp) == kSuccess && !cp.empty()) options.oem_code_page = cp;
  return options;
}

namespace smbmsg {

std::string WireName(std::string_view name) {
  std::string out = Upper(name.substr(0, kNetbiosNameLength));
  // A NUL would end the name early on the wire.
  for (char& c : out) {
    if (c == '\0') c = '?';
  }
  return out;
}

std::string EncodeName(std::string_view name, std::uint8_t suffix) {
  std::string raw = WireName(name);
  raw.resize(kNetbiosNameLength, ' ');
  raw.push_back(static_cast<char>(suffix));
  std::string out;
  out.push_back(32);
  for (unsigned char c : raw) {
    out.push_back(static_cast<char>('A' + (c >> 4)));
    out.push_back(static_cast<char>('A' + (c & 0x0F)));
  }
  out.push_back('\0');  // empty scope
  return out;
}

bool DecodeName(std::string_view encoded, std::string* name, std::uint8_t* suffix) {
  if (encoded.size() != 34 || encoded[0] != 32 || encoded[33] != 0) return false;
  std::string raw;
  for (std::size_t i = 1; i < 33; i += 2) {
    int hi = encoded[i] - 'A', lo = encoded[i + 1] - 'A';
    if (hi < 0 || hi > 15 || lo < 0 || lo > 15) return false;
    raw.push_back(static_cast<char>(hi << 4 | lo));
  }
  *suffix = static_cast<std::uint8_t>(raw[15]);
  raw.resize(15);
  while (!raw.empty() && raw.back() == ' ') raw.pop_back();
  *name = raw;
  return true;
}

std::string Frame(std::uint8_t type, std::string_view payload) {
  std::string out;
  out.push_back(static_cast<char>(type));
  out.push_back(static_cast<char>((payload.size() >> 16) & 0x01));
  out.push_back(static_cast<char>((payload.size() >> 8) & 0xFF));
  out.push_back(static_cast<char>(payload.size() & 0xFF));
  out.append(payload);
  return out;
}

std::string SessionRequest(std::string_view called, std::string_view calling) {
  return Frame(kSessionRequest, EncodeName(called, kNetbiosMessengerSuffix) +
                                    EncodeName(calling, kNetbiosWorkstationSuffix));
}

std::string Negotiate() {
  std::string bytes;
  for (const char* dialect : kDialects) {
    bytes.push_back('\x02');
    bytes.append(dialect);
    bytes.push_back('\0');
  }
  std::string smb = SmbHeader(kCmdNegotiate);
  smb.push_back('\0');  // no parameter words
  PutLe16(&smb, static_cast<std::uint16_t>(bytes.size()));
  return smb + bytes;
}

std::string SendMessage(std::string_view from, std::string_view to, std::string_view text) {
  text = text.substr(0, kMaxMessengerText);
  std::string bytes;
  bytes.push_back('\x04');  // ASCII string: originator
  bytes.append(WireName(from));
  bytes.push_back('\0');
  bytes.push_back('\x04');  // ASCII string: destination
  bytes.append(WireName(to));
  bytes.push_back('\0');
  bytes.push_back('\x01');  // data block: 16-bit length, then the text
  PutLe16(&bytes, static_cast<std::uint16_t>(text.size()));
  bytes.append(text);
  std::string smb = SmbHeader(kCmdSendMessage);
  smb.push_back('\0');
  PutLe16(&smb, static_cast<std::uint16_t>(bytes.size()));
  return smb + bytes;
}

}  // namespace smbmsg

std::string Utf16ToOem(const std::uint8_t* buf, std::size_t buflen, const std::string& code_page) {
  std::string out;
  if (buf == nullptr) return out;
  iconv_t cd = iconv_open(code_page.c_str(), "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open(kDefaultOemCodePage, "UTF-16LE");
  for (std::size_t i = 0; i + 1 < buflen && out.size() < kMaxMessengerText; i += 2) {
    std::uint16_t unit = static_cast<std::uint16_t>(buf[i] | buf[i + 1] << 8);
    if (unit == 0) break;
    if (unit < 0x80) {
      out.push_back(static_cast<char>(unit));
      continue;
    }
    // One unit at a time: a unit the code page lacks (or half of a
    // surrogate pair) becomes '?' without disturbing its neighbours.
    char in[2] = {static_cast<char>(buf[i]), static_cast<char>(buf[i + 1])};
    char conv[8];
    char* inp = in;
    char* outp = conv;
    std::size_t inleft = 2, outleft = sizeof conv;
    if (cd != reinterpret_cast<iconv_t>(-1) &&
        iconv(cd, &inp, &inleft, &outp, &outleft) != static_cast<std::size_t>(-1) &&
        outp > conv) {
      out.append(conv, static_cast<std::size_t>(outp - conv));
    } else {
      out.push_back('?');
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  if (out.size() > kMaxMessengerText) out.resize(kMaxMessengerText);
  return out;
}

std::string NarrowName(const char16_t* name) {
  std::string out;
  if (name == nullptr) return out;
  for (; *name != 0 && out.size() < 256; ++name) {
    out.push_back(*name <= 0xFF ? static_cast<char>(*name) : '?');
  }
  return out;
}

SmbMessenger::SmbMessenger(const Registry& registry, Clock& clock)
    : registry_(registry), clock_(clock) {}

bool SmbMessenger::ResolveTargets(std::string_view name, std::vector<MessengerTarget>* out) const {
  out->clear();
  NetworkMap map(registry_);
  if (!name.empty() && name.back() == '*') {
    for (const NetMachine& m : map.MachinesOfDomain(name.substr(0, name.size() - 1))) {
      out->push_back({m.name, m.address.empty() ? m.name : m.address});
    }
    return !out->empty();
  }
  NetMachine machine;
  if (map.FindMachine(name, &machine)) {
    out->push_back({machine.name, machine.address.empty() ? machine.name : machine.address});
  } else {
    out->push_back({std::string(name), std::string(name)});  // DNS decides
  }
  return true;
}

Status SendPopup(const MessengerOptions& options, const MessengerTarget& target,
                 std::string_view from, std::string_view oem_text, Clock& clock) {
  UniqueFd sock;
  Status st = Connect(target.host, options.port, options.timeout_ms, clock, &sock);
  if (st != kSuccess) return st;
  int fd = sock.get();
  const std::uint32_t timeout = options.timeout_ms;

  std::uint8_t type = 0;
  std::string reply;
  if (!Exchange(fd, smbmsg::SessionRequest(target.name, from), timeout, clock, &type, &reply)) {
    return kErrBadNetPath;
  }
  if (type == smbmsg::kNegativeResponse) return kErrNameNotFound;
  if (type != smbmsg::kPositiveResponse) return kErrUnexpectedNetError;

  // Samba drops a connection whose first SMB is not a negotiate.
  if (!Exchange(fd, smbmsg::Frame(smbmsg::kSessionMessage, smbmsg::Negotiate()), timeout, clock,
                &type, &reply) ||
      type != smbmsg::kSessionMessage) {
    return kErrUnexpectedNetError;
  }
  std::string words;
  switch (CheckSmbReply(reply, smbmsg::kCmdNegotiate, &words)) {
    case Reply::kOk: break;
    case Reply::kRefused: return kErrNameNotFound;
    case Reply::kMalformed: return kErrUnexpectedNetError;
  }
  // The chosen dialect's index; 0xFFFF means none of ours.
  if (words.size() < 2) return kErrUnexpectedNetError;
  std::uint16_t dialect = static_cast<std::uint8_t>(words[0]) |
                          static_cast<std::uint16_t>(static_cast<std::uint8_t>(words[1]) << 8);
  if (dialect >= std::size(smbmsg::kDialects)) return kErrNotSupported;

  if (!Exchange(fd,
                smbmsg::Frame(smbmsg::kSessionMessage,
                              smbmsg::SendMessage(from, target.name, oem_text)),
                timeout, clock, &type, &reply) ||
      type != smbmsg::kSessionMessage) {
    return kErrUnexpectedNetError;
  }
  switch (CheckSmbReply(reply, smbmsg::kCmdSendMessage, nullptr)) {
    case Reply::kOk: return kSuccess;
    case Reply::kRefused: return kErrNameNotFound;  // messenger off, name unknown there
    case Reply::kMalformed: return kErrUnexpectedNetError;
  }
  return kErrUnexpectedNetError;
}

Status SmbMessenger::NetMessageBufferSend(const char16_t* servername, const char16_t* msgname,
                                          const char16_t* fromname, const std::uint8_t* buf,
                                          std::uint32_t buflen) {
  // Only this machine sends; naming another sender machine is not supported.
  if (servername != nullptr && servername[0] != 0) return kErrNotSupported;
  std::string name = NarrowName(msgname);
  if (name.empty() || (buf == nullptr && buflen > 0)) return kErrInvalidParameter;
  std::string from = fromname != nullptr && fromname[0] != 0 ? NarrowName(fromname)
                                                             : ComputerName();

  MessengerOptions options = MessengerOptions::FromRegistry(registry_);
  std::string text = Utf16ToOem(buf, buflen, options.oem_code_page);

  std::vector<MessengerTarget> targets;
  if (!ResolveTargets(name, &targets)) return kErrNameNotFound;
  Status first_error = kSuccess;
  bool delivered = false;
  for (const MessengerTarget& target : targets) {
    Status st = SendPopup(options, target, from, text, clock_);
    if (st == kSuccess) {
      delivered = true;
    } else if (first_error == kSuccess) {
      first_error = st;
    }
  }
  return delivered ? kSuccess : first_error;
}

}  // namespace plat
