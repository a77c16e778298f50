/*
 * Turns an OutgoingMail into a MIME message and hands it to libcurl for delivery, and can try a
 * login without sending anything. SendMail and VerifyLogin each use a fresh handle set up by
 * Configure, and MapResult turns the outcome into a MAPI code. LayOutBody decides the order of
 * text and files, and MailHeaders writes the header lines, with the helpers above them keeping
 * each header on one line and labelling non-ASCII text. Calls share only the one-time libcurl
 * setup and the Message-ID counter.
 */
#include "smtp_client.h"

#include <curl/curl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

namespace vxmapi {

namespace {

// An upper limit: a profile timeout of 60 gives 30 seconds to connect, one of 10 gives 10.
constexpr std::uint32_t kConnectTimeoutSeconds = 30;

void GlobalInit() {
  // Threads may send at the same time, and curl_global_init is not thread-safe in every libcurl
  // build, so it runs exactly once, before the first handle.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsAscii(const std::string& s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

bool IsUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte tells how many continuation bytes follow. 4 marks a byte that cannot lead,
    // such as a stray 0x80.
    std::size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2
                                     : (c & 0xF8) == 0xF0 ? 3 : 4;
    // A sequence cut off by the end of the text is refused before the loop could read past it.
    if (extra == 4 || (extra > 0 && i + extra >= s.size())) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

// The character set a text is labelled with: what it evidently is. Texts
// from the alert producers are ASCII or the Windows code page.
const char* CharsetOf(const std::string& s) {
  // Tested first because ASCII text is also valid UTF-8.
  if (IsAscii(s)) return "us-ascii";
  // A lone 0xE9 looks like the lead of three bytes, has none after it and so is labelled
  // windows-1252; 0xC3 0xA9 passes as UTF-8.
  return IsUtf8(s) ? "utf-8" : "windows-1252";
}

std::string Base64(const std::string& in) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Three bytes become four characters: "Man" gives "TWFu". Writing i + 2 < size avoids size - 2,
  // which would wrap for short input.
  for (; i + 2 < in.size(); i += 3) {
    std::uint32_t v = static_cast<unsigned char>(in[i]) << 16 |
                      static_cast<unsigned char>(in[i + 1]) << 8 | static_cast<unsigned char>(in[i + 2]);
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    out += t[(v >> 6) & 63];
    out += t[v & 63];
  }
  // One or two bytes are left over and the output is padded to four characters: "Ma" gives "TWE=",
  // "M" gives "TQ==".
  if (i < in.size()) {
    std::uint32_t v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    out += i + 1 < in.size() ? t[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Line breaks and other control characters would end the header or start
// a new one: they become spaces.
std::string OneLine(const std::string& s) {
  std::string out = s;
  // The length stays the same, so CR LF becomes two spaces. Bytes from 0x80 up are kept for the
  // encoding step.
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return out;
}

// Header text: as is when ASCII, else one RFC 2047 encoded word.
std::string HeaderText(const std::string& s) {
  std::string line = OneLine(s);
  if (IsAscii(line)) return line;
  // The two UTF-8 bytes 0xC3 0xA9 become "=?utf-8?B?w6k=?=".
  return std::string("=?") + CharsetOf(line) + "?B?" + Base64(line) + "?=";
}

std::string FormatAddress(const MailAddress& a) {
  std::string name = OneLine(a.display_name);
  if (name.empty()) return "<" + a.address + ">";
  // An encoded word is not recognised inside quotes, so a non-ASCII name goes out unquoted.
  if (!IsAscii(name)) return HeaderText(name) + " <" + a.address + ">";
  std::string quoted = "\"";
  for (char c : name) {
    // Within a quoted string these two need a backslash, or a quote in the name would end it
    // early.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\" <" + a.address + ">";
}

std::string FormatList(const std::vector<MailAddress>& list) {
  std::string out;
  for (const MailAddress& a : list) {
    if (!out.empty()) out += ", ";
    out += FormatAddress(a);
  }
  return out;
}

std::string Domain(const std::string& address) {
  std::size_t at = address.find('@');
  return at == std::string::npos ? "localhost" : address.substr(at + 1);
}

std::string RfcDate(std::int64_t unix_seconds) {
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm tm;
  gmtime_r(&t, &tm);
  // Fixed English names, since strftime would follow the locale of the host program. Time 0 gives
  // "Thu, 01 Jan 1970 00:00:00 +0000".
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday],
                tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// Must return the full size; libcurl takes any smaller number as a write error and fails the
// transfer.
size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

// What the server said, seen through the debug hook; only what comes in is
// looked at, so the login we send never passes through here.
struct ServerReplies {
  bool offers_auth = false;
};

int WatchReplies(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  if (type != CURLINFO_HEADER_IN) return 0;
  // The data has no terminating NUL, so the length has to be given.
  std::string line(data, size);
  for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Matches "250-AUTH LOGIN" as well as "250 AUTH LOGIN": position 3 differs between middle and
  // last reply lines and is not compared.
  if (line.size() > 8 && line.compare(0, 3, "250") == 0 && line.compare(4, 4, "AUTH") == 0) {
    static_cast<ServerReplies*>(user)->offers_auth = true;
  }
  return 0;
}

// The options every exchange with the profile's server shares.
void Configure(CURL* c, const MailProfile& p, const std::string& password) {
  curl_easy_setopt(c, CURLOPT_URL, p.smtp_url.c_str());
  // Only mail: a profile URL must not lead the library anywhere else.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // Keeps libcurl from using signals for its timeouts, which could upset the threads of the host
  // program.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(p.timeout_seconds));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT,
                   static_cast<long>(std::min(p.timeout_seconds, kConnectTimeoutSeconds)));
  switch (p.tls) {
    case TlsMode::kNone: break;
    case TlsMode::kTry: curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY)); break;
    case TlsMode::kRequired:
      curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
      break;
  }
  // When empty, libcurl keeps its built-in choice of CA certificates.
  if (!p.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, p.ca_file.c_str());
  if (p.needs_login()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, p.user_name.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
  }
}

MAPI_ULONG MapResult(CURLcode rc, long response) {
  if (rc == CURLE_OK) return SUCCESS_SUCCESS;
  // The server's reply is looked at before the libcurl code. Otherwise a refused login or
  // recipient that arrives as a send or receive error would be reported as a network failure.
  if (response == 535 || response == 534 || rc == CURLE_LOGIN_DENIED) return MAPI_E_LOGIN_FAILURE;
  if (response == 550 || response == 551 || response == 553) return MAPI_E_UNKNOWN_RECIPIENT;
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
      return MAPI_E_NETWORK_FAILURE;
    // The data libcurl reads for sending comes from the attached files, so a read error points at
    // one of them.
    case CURLE_READ_ERROR: return MAPI_E_ATTACHMENT_OPEN_FAILURE;
    case CURLE_OUT_OF_MEMORY: return MAPI_E_INSUFFICIENT_MEMORY;
    default: return MAPI_E_FAILURE;
  }
}

}  // namespace

// Splits the text at the attachment positions; the character at a position is replaced by the
// file. Text "ab#cd" with a file at 2 gives "ab", the file, "cd". Files without a position, or
// with one past the text, follow at the end.
std::vector<BodyPiece> LayOutBody(const OutgoingMail& mail) {
  const std::string& text = mail.note_text;
  std::vector<std::size_t> order(mail.files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts indexes, not files, because BodyPiece needs the original index. A stable sort keeps
  // files with equal positions in the caller's order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return mail.files[a].position < mail.files[b].position;
  });
  std::vector<BodyPiece> pieces;
  std::size_t cursor = 0;
  std::vector<std::size_t> trailing;
  for (std::size_t i : order) {
    std::size_t pos = mail.files[i].position;
    if (mail.files[i].position == MAPI_NO_POSITION || pos >= text.size()) {
      trailing.push_back(i);
      continue;
    }
    if (pos > cursor) pieces.push_back({false, text.substr(cursor, pos - cursor), 0});
    pieces.push_back({true, "", i});
    // With two files at position 2 the cursor is 3 after the first; the second adds no text and
    // must not move it back.
    cursor = std::max(cursor, pos + 1);
  }
  if (cursor < text.size()) pieces.push_back({false, text.substr(cursor), 0});
  for (std::size_t i : trailing) pieces.push_back({true, "", i});
  // A mail without text and files still gets one empty text part.
  if (pieces.empty()) pieces.push_back({false, "", 0});
  return pieces;
}

// Bcc recipients are not mentioned in the headers, where the others would see them; SendMail puts
// them in the envelope only.
std::vector<std::string> MailHeaders(const OutgoingMail& mail, std::int64_t unix_seconds) {
  static std::atomic<unsigned> counter{0};
  std::vector<std::string> h;
  h.push_back("Date: " + RfcDate(unix_seconds));
  h.push_back("From: " + FormatAddress(mail.from));
  if (!mail.to.empty()) h.push_back("To: " + FormatList(mail.to));
  if (!mail.cc.empty()) h.push_back("Cc: " + FormatList(mail.cc));
  h.push_back("Subject: " + HeaderText(mail.subject));
  // Time, process id and counter together keep ids apart: the counter within one process, the
  // process id between processes in the same second.
  h.push_back("Message-ID: <" + std::to_string(unix_seconds) + "." + std::to_string(getpid()) +
              "." + std::to_string(counter++) + "@" + Domain(mail.from.address) + ">");
  if (mail.receipt_requested) {
    h.push_back("Disposition-Notification-To: <" + mail.from.address + ">");
  }
  return h;
}

MAPI_ULONG SendMail(const MailProfile& profile, const std::string& password,
                    const OutgoingMail& mail, std::int64_t unix_seconds) {
  GlobalInit();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return MAPI_E_INSUFFICIENT_MEMORY;
  CURL* c = curl.get();
  Configure(c, profile, password);

  std::string mail_from = "<" + mail.from.address + ">";
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, mail_from.c_str());
  curl_slist* rcpt = nullptr;
  // The envelope decides who receives the mail, so all three lists go in. BuildMail has made sure
  // that at least one is not empty.
  for (const auto* list : {&mail.to, &mail.cc, &mail.bcc}) {
    for (const MailAddress& a : *list) rcpt = curl_slist_append(rcpt, ("<" + a.address + ">").c_str());
  }
  // libcurl keeps the pointer and does not copy the list, so the owner has to live until the
  // transfer is over. The same holds for the headers.
  std::unique_ptr<curl_slist, SlistDeleter> rcpt_owner(rcpt);
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);

  curl_slist* headers = nullptr;
  for (const std::string& h : MailHeaders(mail, unix_seconds)) {
    headers = curl_slist_append(headers, h.c_str());
  }
  std::unique_ptr<curl_slist, SlistDeleter> headers_owner(headers);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

  // Declared after the handle it was made from, so it is freed before it.
  std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(c));
  for (const BodyPiece& piece : LayOutBody(mail)) {
    curl_mimepart* part = curl_mime_addpart(mime.get());
    if (!piece.is_file) {
      std::string type = std::string("text/plain; charset=") + CharsetOf(piece.text);
      curl_mime_data(part, piece.text.data(), piece.text.size());
      curl_mime_type(part, type.c_str());
      // Keeps 8-bit characters and long lines intact on servers that take only short 7-bit lines.
      curl_mime_encoder(part, "quoted-printable");
      continue;
    }
    const MailAttachment& f = mail.files[piece.file];
    if (curl_mime_filedata(part, f.path.c_str()) != CURLE_OK) return MAPI_E_ATTACHMENT_OPEN_FAILURE;
    // The temporary string may go at once, as libcurl copies the name. OneLine is needed because
    // the name ends up in a part header.
    curl_mime_filename(part, OneLine(f.file_name).c_str());
    curl_mime_type(part, "application/octet-stream");
    curl_mime_encoder(part, "base64");
  }
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);

  CURLcode rc = curl_easy_perform(c);
  long response = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response);
  return MapResult(rc, response);
}

MAPI_ULONG VerifyLogin(const MailProfile& profile, const std::string& password) {
  // Without a user name there is nothing to check, and no connection is made.
  if (!profile.needs_login()) return SUCCESS_SUCCESS;
  GlobalInit();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return MAPI_E_INSUFFICIENT_MEMORY;
  CURL* c = curl.get();
  Configure(c, profile, password);
  // No mail and no recipient: log in, say NOOP, quit.
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "NOOP");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
  // WatchReplies writes to this through a raw pointer during the transfer, so it must outlive
  // curl_easy_perform.
  ServerReplies replies;
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, WatchReplies);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &replies);
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);  // feeds only WatchReplies, never a stream
  CURLcode rc = curl_easy_perform(c);
  long response = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response);
  MAPI_ULONG result = MapResult(rc, response);
  // A server that offers no login cannot check the password: refuse rather
  // than report a check that never happened.
  if (result == SUCCESS_SUCCESS && !replies.offers_auth) return MAPI_E_LOGIN_FAILURE;
  return result;
}

}  // namespace vxmapi
