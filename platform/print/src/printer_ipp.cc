#include "printer_ipp.h"

#include <cups/cups.h>
#include <cups/http.h>
#include <cups/ipp.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat/file.h"

namespace plat::print_internal {

namespace {

constexpr const char* kPdfFormat = "application/pdf";
constexpr int kConnectTimeoutMs = 5000;
constexpr double kIoTimeoutSeconds = 30.0;
// A list is waited for while a window waits: a silent server is given up on
// after the connect plus this (libcups ends the request about 1 s after the
// read time-out, so about 6 s for a server that takes the connection).
constexpr double kListTimeoutSeconds = 5.0;
// A printer answers server-error-busy while it still processes the last job.
constexpr int kBusyAttempts = 20;
constexpr std::uint32_t kBusyPauseMs = 500;

// libcups asks this for a password after every 401. The first answer is the
// connection's password; a second request for the same exchange means the
// server refused it, so the answer is "no more" and libcups gives up. A
// connection without a password has none to give: the server wants one.
struct AuthState {
  const std::string* password = nullptr;
  int asked = 0;
  bool missing = false;
};

const char* AnswerPassword(const char* /*prompt*/, http_t* /*http*/, const char* /*method*/,
                           const char* /*resource*/, void* data) {
  auto* state = static_cast<AuthState*>(data);
  if (state == nullptr || state->asked++ > 0) return nullptr;
  if (state->password == nullptr || state->password->empty()) {
    state->missing = true;
    return nullptr;
  }
  return state->password->c_str();
}

// libcups keeps its user and password callback per thread. Set both for one
// exchange and put a silent callback back afterwards: the default one would
// prompt on a terminal, which a service must never do.
class CupsAuthScope {
 public:
  explicit CupsAuthScope(const NetCredentials* credentials) : previous_user_(cupsUser()) {
    if (credentials != nullptr) {
      state_.password = &credentials->password;
      if (!credentials->user.empty()) cupsSetUser(credentials->user.c_str());
    }
    cupsSetPasswordCB2(&AnswerPassword, &state_);
  }
  ~CupsAuthScope() {
    cupsSetUser(previous_user_.c_str());
    cupsSetPasswordCB2(&AnswerPassword, nullptr);
  }
  CupsAuthScope(const CupsAuthScope&) = delete;
  CupsAuthScope& operator=(const CupsAuthScope&) = delete;

  // The server asked for a password and the connection had none.
  bool password_missing() const { return state_.missing; }

 private:
  std::string previous_user_;
  AuthState state_;
};

struct ParsedUri {
  std::string scheme;
  std::string host;
  int port = 0;
  std::string resource;
};

bool ParseUri(const std::string& uri, ParsedUri* out) {
  char scheme[32], userpass[256], host[256], resource[1024];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, userpass,
                      sizeof userpass, host, sizeof host, &port, resource,
                      sizeof resource) < HTTP_URI_STATUS_OK) {
    return false;
  }
  if (std::strcmp(scheme, "ipp") != 0 && std::strcmp(scheme, "ipps") != 0) return false;
  *out = {scheme, host, port, resource};
  return true;
}

http_t* Connect(const ParsedUri& uri) {
  http_encryption_t encryption =
      uri.scheme == "ipps" ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED;
  http_t* http = httpConnect2(uri.host.c_str(), uri.port, nullptr, AF_UNSPEC, encryption, 1,
                              kConnectTimeoutMs, nullptr);
  if (http != nullptr) httpSetTimeout(http, kIoTimeoutSeconds, nullptr, nullptr);
  return http;
}

ipp_t* NewJobRequest(ipp_op_t op, const std::string& uri, std::string_view job_name) {
  ipp_t* request = ippNewRequest(op);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  if (!job_name.empty()) {
    std::string name(job_name);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, name.c_str());
  }
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               kPdfFormat);
  return request;
}

// What a Windows caller would have seen for the printer's answer.
Status FromIppStatus(ipp_status_t status, bool have_user) {
  if (status <= IPP_STATUS_OK_EVENTS_COMPLETE) return kSuccess;
  switch (status) {
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
      return have_user ? kErrLogonFailure : kErrInvalidPassword;
    case IPP_STATUS_ERROR_FORBIDDEN:
      return kErrAccessDenied;
    case IPP_STATUS_ERROR_NOT_FOUND:
    case IPP_STATUS_ERROR_GONE:
      return kErrBadNetName;
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
    case IPP_STATUS_ERROR_INTERNAL:  // libcups' own transport failures
      return kErrBadNetPath;
    case IPP_STATUS_ERROR_BUSY:
      return kErrNetworkBusy;
    default:
      return kErrGenFailure;
  }
}

bool HasUser(const NetCredentials* credentials) {
  return credentials != nullptr && !credentials->user.empty();
}

// The printer's answer to an exchange made under `auth`: a refusal for want
// of a password is an invalid password, whoever the user.
Status ExchangeResult(ipp_status_t status, const NetCredentials* credentials, const CupsAuthScope& auth) {
  const Status result = FromIppStatus(status, HasUser(credentials));
  return result == kErrLogonFailure && auth.password_missing() ? kErrInvalidPassword : result;
}

// The job name as a file name: no separators, no leading dot.
std::string SafeFileName(std::string_view name) {
  std::string out;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    bool keep = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                c == '-' || c == '_' || c == '.' || c == ' ';
    out += keep ? c : '_';
    if (out.size() >= 64) break;
  }
  while (!out.empty() && out[0] == '.') out[0] = '_';
  return out.empty() ? "job" : out;
}

// The highest "<NNNNNN>-" number in `dir`.
unsigned long LastJobNumber(const std::string& dir) {
  unsigned long last = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      char* end = nullptr;
      unsigned long n = std::strtoul(e->d_name, &end, 10);
      if (end != e->d_name && *end == '-' && n > last) last = n;
    }
    closedir(d);
  }
  return last;
}

}  // namespace

Status IppListPrinters(const std::string& server_uri, std::vector<std::string>* names) {
  ParsedUri parsed;
  if (!ParseUri(server_uri, &parsed)) return kErrBadNetName;
  // No credentials: a server that wants them for its list gives none.
  CupsAuthScope auth(nullptr);
  http_t* http = Connect(parsed);
  if (http == nullptr) return kErrBadNetPath;
  // A listing is waited for while a window shows a wait cursor: a server
  // that says nothing is given up on sooner than a print job.
  httpSetTimeout(http, kListTimeoutSeconds, nullptr, nullptr);
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
  ipp_t* response = cupsDoRequest(http, request, "/");
  const ipp_status_t status = cupsLastError();
  const bool timed_out = response == nullptr && httpError(http) == ETIMEDOUT;
  if (status <= IPP_STATUS_OK_EVENTS_COMPLETE && response != nullptr) {
    for (ipp_attribute_t* a = ippFindAttribute(response, "printer-name", IPP_TAG_NAME); a != nullptr;
         a = ippFindNextAttribute(response, "printer-name", IPP_TAG_NAME)) {
      if (const char* name = ippGetString(a, 0, nullptr)) names->push_back(name);
    }
  }
  ippDelete(response);
  httpClose(http);
  return timed_out ? kErrBusy : FromIppStatus(status, false);
}

Status IppCheckCredentials(const std::string& uri, const NetCredentials* credentials) {
  ParsedUri parsed;
  if (!ParseUri(uri, &parsed)) return kErrBadNetName;
  CupsAuthScope auth(credentials);
  http_t* http = Connect(parsed);
  if (http == nullptr) return kErrBadNetPath;
  ipp_t* response =
      cupsDoRequest(http, NewJobRequest(IPP_OP_VALIDATE_JOB, uri, ""), parsed.resource.c_str());
  ipp_status_t status = cupsLastError();
  ippDelete(response);
  httpClose(http);
  // A printer that cannot validate jobs still answered, and did not refuse
  // the credentials: that is all a connection needs.
  if (status == IPP_STATUS_ERROR_OPERATION_NOT_SUPPORTED ||
      status == IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED ||
      status == IPP_STATUS_ERROR_BAD_REQUEST || status == IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES) {
    return kSuccess;
  }
  return ExchangeResult(status, credentials, auth);
}

Status IppPrintPdf(const Platform& platform, const std::string& uri,
                   const NetCredentials* credentials, std::string_view job_name,
                   const std::string& pdf) {
  ParsedUri parsed;
  if (!ParseUri(uri, &parsed)) return kErrInvalidPrinterName;

  // libcups sends a document from a file descriptor and rewinds it when it
  // must send again after a 401; an anonymous memory file keeps the job off
  // the disk.
  int fd = memfd_create("vaultrix-print-job", MFD_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  std::size_t written = 0;
  while (written < pdf.size()) {
    ssize_t n = write(fd, pdf.data() + written, pdf.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Status s = FromErrno(errno);
      close(fd);
      return s;
    }
    written += static_cast<std::size_t>(n);
  }

  CupsAuthScope auth(credentials);
  Status result = kErrBadNetPath;
  for (int attempt = 0; attempt < kBusyAttempts; ++attempt) {
    if (attempt > 0) platform.clock().Sleep(kBusyPauseMs);
    lseek(fd, 0, SEEK_SET);
    http_t* http = Connect(parsed);
    if (http == nullptr) {
      result = kErrBadNetPath;
      break;
    }
    ipp_t* response = cupsDoIORequest(http, NewJobRequest(IPP_OP_PRINT_JOB, uri, job_name),
                                      parsed.resource.c_str(), fd, -1);
    ipp_status_t status = cupsLastError();
    ippDelete(response);
    httpClose(http);
    result = ExchangeResult(status, credentials, auth);
    if (status != IPP_STATUS_ERROR_BUSY) break;
  }
  close(fd);
  return result;
}

Status SpoolPdf(const std::string& dir, std::string_view job_name, const std::string& pdf,
                std::string* written) {
  if (Status s = CreateDirectories(dir); s != kSuccess) return s;
  std::string temp = dir + "/.job-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return FromErrno(errno);
  Status result = kSuccess;
  std::size_t done = 0;
  while (done < pdf.size()) {
    ssize_t n = write(fd, pdf.data() + done, pdf.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      result = FromErrno(errno);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (result == kSuccess && fsync(fd) != 0) result = FromErrno(errno);
  fchmod(fd, 0644);
  close(fd);
  if (result != kSuccess) {
    unlink(temp.c_str());
    return result;
  }
  // link() never replaces a job another writer numbered the same; take the
  // next number until one is free.
  std::string name = SafeFileName(job_name);
  unsigned long number = LastJobNumber(dir) + 1;
  for (int tries = 0; tries < 1000; ++tries, ++number) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%06lu-", number);
    std::string final_path = dir + "/" + prefix + name + ".pdf";
    if (link(temp.c_str(), final_path.c_str()) == 0) {
      unlink(temp.c_str());
      if (written != nullptr) *written = final_path;
      return kSuccess;
    }
    if (errno != EEXIST) {
      result = FromErrno(errno);
      break;
    }
  }
  unlink(temp.c_str());
  return result == kSuccess ? kErrFileExists : result;
}

}  // namespace plat::print_internal
