/*
 * Turns the messages of the service protocol into bytes and back, derives the file names that
 * belong to a service, and moves one message at a time over a descriptor. The encoders append
 * fields through PutU32, and the decoders read them with a Reader in the same order, because
 * nothing in the bytes names a field. A decoder fills a local value and hands it over only after
 * the last check, so a refused message leaves the caller's output as it was.
 */
#include "svc_wire.h"

#include "plat/byte_order.h"

namespace plat::svc::wire {

namespace {

// Shifting instead of copying memory gives the same byte order on any host: kMagic, 0x43535856,
// goes out as 56 58 53 43.
void PutU32(std::string* out, std::uint32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
  out->push_back(static_cast<char>((v >> 16) & 0xFF));
  out->push_back(static_cast<char>((v >> 24) & 0xFF));
}

// Reads forward through a message; every read checks what is left.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool U32(std::uint32_t* v) {
    // at_ never passes the end, so the subtraction cannot wrap. With 2 bytes left the read fails
    // and at_ stays put.
    if (bytes_.size() - at_ < 4) return false;
    *v = GetU32(reinterpret_cast<const std::uint8_t*>(bytes_.data() + at_));
    at_ += 4;
    return true;
  }

  bool Text(std::string* out) {
    std::uint32_t len = 0;
    // The length comes from the peer, so it is compared with the bytes left before anything is
    // copied. Adding it to at_ instead could overflow where size_t has 32 bits.
    if (!U32(&len) || len > bytes_.size() - at_) return false;
    out->assign(bytes_.data() + at_, len);
    at_ += len;
    return true;
  }

  bool Header(std::uint32_t op) {
    std::uint32_t magic = 0, got = 0;
    return U32(&magic) && magic == kMagic && U32(&got) && got == op;
  }

  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

void PutStatus(std::string* out, const ServiceStatus& s) {
  PutU32(out, s.service_type);
  PutU32(out, s.current_state);
  PutU32(out, s.controls_accepted);
  PutU32(out, s.win32_exit_code);
  PutU32(out, s.service_specific_exit_code);
  PutU32(out, s.check_point);
  PutU32(out, s.wait_hint);
}

// Stops at the first read that fails, which can leave *s partly filled; DecodeReply therefore
// passes a local Reply. The order must match PutStatus.
bool GetStatus(Reader* in, ServiceStatus* s) {
  return in->U32(&s->service_type) && in->U32(&s->current_state) &&
         in->U32(&s->controls_accepted) && in->U32(&s->win32_exit_code) &&
         in->U32(&s->service_specific_exit_code) && in->U32(&s->check_point) &&
         in->U32(&s->wait_hint);
}

}  // namespace

std::string EncodeRequest(const Request& request) {
  std::string out;
  PutU32(&out, kMagic);
  PutU32(&out, request.op);
  PutU32(&out, request.control);
  PutU32(&out, 0);
  return out;
}

bool DecodeRequest(std::string_view bytes, Request* out) {
  // The exact size makes an AtEnd check needless: the four reads below use up all 16 bytes. The
  // reserved word is read only to step over it, and its value is not checked.
  if (bytes.size() != kRequestSize) return false;
  Reader in(bytes);
  std::uint32_t magic = 0, reserved = 0;
  Request r;
  if (!in.U32(&magic) || magic != kMagic || !in.U32(&r.op) || !in.U32(&r.control) ||
      !in.U32(&reserved)) {
    return false;
  }
  // The start and ready operations belong to the start channel and are refused here.
  if (r.op != kOpQuery && r.op != kOpControl) return false;
  *out = r;
  return true;
}

std::string EncodeReply(const Reply& reply) {
  std::string out;
  PutU32(&out, kMagic);
  PutU32(&out, reply.result);
  PutU32(&out, reply.pid);
  PutU32(&out, 0);
  PutStatus(&out, reply.status);
  return out;
}

bool DecodeReply(std::string_view bytes, Reply* out) {
  if (bytes.size() != kReplySize) return false;
  Reader in(bytes);
  std::uint32_t magic = 0, reserved = 0;
  Reply r;
  if (!in.U32(&magic) || magic != kMagic || !in.U32(&r.result) || !in.U32(&r.pid) ||
      !in.U32(&reserved) || !GetStatus(&in, &r.status)) {
    return false;
  }
  *out = r;
  return true;
}

Status EncodeStartBlock(const StartBlock& block, std::string* out) {
  if (block.parameters.size() > kMaxParameters) return kErrInvalidParameter;
  // The 8 covers the length words of the name and the path. A name of 3 bytes, a path of 10 and
  // one parameter of 5 give 12 + 8 + 3 + 10 + 4 + 5 = 42. Checking before out is cleared keeps its
  // old content on failure.
  std::size_t total = kStartHeaderSize + 8 + block.service_name.size() + block.socket_path.size();
  for (const std::string& p : block.parameters) total += 4 + p.size();
  if (total > kMaxStartBlock) return kErrInvalidParameter;
  out->clear();
  PutU32(out, kMagic);
  PutU32(out, kOpStart);
  PutU32(out, static_cast<std::uint32_t>(block.parameters.size()));
  auto text = [out](const std::string& s) {
    PutU32(out, static_cast<std::uint32_t>(s.size()));
    out->append(s);
  };
  text(block.service_name);
  text(block.socket_path);
  for (const std::string& p : block.parameters) text(p);
  return kSuccess;
}

bool DecodeStartBlock(std::string_view bytes, StartBlock* out) {
  if (bytes.size() > kMaxStartBlock) return false;
  Reader in(bytes);
  std::uint32_t count = 0;
  if (!in.Header(kOpStart) || !in.U32(&count) || count > kMaxParameters) return false;
  StartBlock b;
  if (!in.Text(&b.service_name) || !in.Text(&b.socket_path)) return false;
  // Name and path must have text, while a parameter may be an empty string.
  if (b.service_name.empty() || b.socket_path.empty()) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string p;
    if (!in.Text(&p)) return false;
    b.parameters.push_back(std::move(p));
  }
  // Bytes left after the last parameter mean the count and the content disagree, so the block is
  // refused.
  if (!in.AtEnd()) return false;
  *out = std::move(b);
  return true;
}

std::string EncodeReady(const ReadyReply& ready) {
  std::string out;
  PutU32(&out, kMagic);
  PutU32(&out, kOpReady);
  PutU32(&out, ready.result);
  PutU32(&out, ready.pid);
  return out;
}

bool DecodeReady(std::string_view bytes, ReadyReply* out) {
  if (bytes.size() != kReadySize) return false;
  Reader in(bytes);
  ReadyReply r;
  if (!in.Header(kOpReady) || !in.U32(&r.result) || !in.U32(&r.pid)) return false;
  *out = r;
  return true;
}

}  // namespace plat::svc::wire

// Socket helpers shared by both sides.
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "plat/clock.h"

namespace plat::svc::wire {

std::string ServiceDir(const std::string& runtime) { return runtime + "/svc"; }

std::string FileStem(std::string_view service_name) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 127. "My Svc" becomes
  // "my%20svc".
  for (unsigned char c : service_name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  // A socket path must fit in sun_path (108 bytes): long names keep a prefix
  // and a hash of the whole name.
  if (out.size() > kMaxStem) {
    std::uint64_t h = 14695981039346656037ULL;  // FNV-1a over the lower-cased name
    for (unsigned char c : service_name) {
      // The hash runs over the name, not the escaped stem, so case is folded again here; otherwise
      // two spellings of one long name would get different files.
      if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
      h = (h ^ c) * 1099511628211ULL;
    }
    // 47 bytes of prefix, the "~" and 16 hex digits make exactly 64. The cut may fall inside a
    // percent escape, which does no harm as stems are not decoded here.
    out.resize(kMaxStem - 17);
    out += '~';
    for (int shift = 60; shift >= 0; shift -= 4) out += hex[(h >> shift) & 15];
  }
  return out;
}

namespace {
std::string BesideSocket(const std::string& socket_path, const char* extension) {
  constexpr std::string_view kSocketExtension = ".sock";
  std::string_view stem = socket_path;
  // "/run/svc/x.sock" with ".alive" gives "/run/svc/x.alive"; a path without the suffix just gets
  // the extension appended.
  if (stem.ends_with(kSocketExtension)) stem.remove_suffix(kSocketExtension.size());
  return std::string(stem) + extension;
}
}  // namespace

std::string AliveFile(const std::string& socket_path) { return BesideSocket(socket_path, ".alive"); }

std::string StatusFile(const std::string& socket_path) {
  return BesideSocket(socket_path, ".status");
}

Status SendMessage(int fd, std::string_view bytes) {
  for (;;) {
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(bytes.size())) return kSuccess;
    if (n < 0 && errno == EINTR) continue;
    // A peer that has just exited resets the connection instead of closing it.
    if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) return kErrBrokenPipe;
    return n < 0 ? FromErrno(errno) : kErrWriteFault;
  }
}

Status ReceiveMessage(int fd, std::size_t max, int timeout_ms, std::string* out) {
  // Real time on purpose: a fake clock in the caller must not cut short a
  // wait on another process.
  Clock& real = Clock::Default();
  const std::uint64_t start = real.MonotonicMs();
  for (;;) {
    long long waited = static_cast<long long>(real.MonotonicMs() - start);
    // Retries come back through here, so interruptions use up the one time limit instead of
    // restarting it. A limit of 0 times out without looking at the socket.
    if (waited >= timeout_ms) return kErrWaitTimeout;
    struct pollfd p = {fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(timeout_ms - waited));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return FromErrno(errno);
    if (r == 0) return kErrWaitTimeout;
    // One byte more than allowed tells a long message from one that fits.
    std::string buf(max + 1, '\0');
    // MSG_DONTWAIT keeps recv from blocking past the limit if the message is gone by now; EAGAIN
    // then leads back to poll.
    ssize_t n = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return errno == ECONNRESET ? kErrBrokenPipe : FromErrno(errno);
    // An empty message also reads as 0 bytes, so it is reported like a close.
    if (n == 0) return kErrBrokenPipe;
    if (static_cast<std::size_t>(n) > max) return kErrInvalidData;
    buf.resize(static_cast<std::size_t>(n));
    *out = std::move(buf);
    return kSuccess;
  }
}

}  // namespace plat::svc::wire
