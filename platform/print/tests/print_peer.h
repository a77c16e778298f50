// Test helpers for printing against real peers on loopback: child processes
// bounded by time, free ports, ippeveprinter on a private D-Bus, and reading
// a PDF back with pdftotext. Header-only so other components' tests can use
// it too.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plat/child_process.h"
#include "plat/clock.h"

namespace plat::testing {

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A fresh private directory for one test's peers; removed by its owner.
inline std::string MakeTempDir(const std::string& prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  char* made = mkdtemp(tmpl.data());
  return made ? std::string(made) : std::string();
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Whether `program` is on PATH (peers are skipped, not failed, when missing).
inline bool HaveProgram(const std::string& program) {
  std::string command = "command -v " + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A child process in its own process group, output to `log`, stopped (TERM,
// then KILL) when destroyed.
class Subprocess {
 public:
  Subprocess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& log) {
    plat::ChildOptions options;
    options.env = env;
    options.output = log;
    options.append_output = true;
    options.error_with_output = true;
    options.input_null = true;
    options.own_group = true;
    options.search_path = true;
    child_.Start(argv, options);
  }

  bool Running() { return child_.running(); }
  void Stop() { child_.Stop(); }

 private:
  plat::ChildProcess child_;
};

// Runs a command to its end (at most `timeout_ms`) and returns its output,
// with its error output too when `with_stderr`.
inline std::string RunCapture(const std::vector<std::string>& argv, int* exit_code = nullptr,
                              int timeout_ms = 20000, bool with_stderr = false) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    if (with_stderr) dup2(pipefd[1], 2);
    close(pipefd[0]);
    close(pipefd[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(pipefd[1]);
  fcntl(pipefd[0], F_SETFL, O_NONBLOCK);
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = -1;
  while (true) {
    char buf[4096];
    ssize_t n = read(pipefd[0], buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (waitpid(pid, &status, WNOHANG) == pid) {
      while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, n);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    SleepMs(5);
  }
  close(pipefd[0]);
  if (exit_code != nullptr) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// A socket bound to a port of 127.0.0.1 the system chose; `*port` is set.
inline int BindLoopback(int type, int* port) {
  int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

// A port on 127.0.0.1 that was free a moment ago.
inline int FreePort(int type) {
  int port = 0;
  close(BindLoopback(type, &port));
  return port;
}

// The print queue of an IPP printer (ippeveprinter's) on 127.0.0.1:`port`.
inline std::string IppPrintUri(int port) { return "ipp://127.0.0.1:" + std::to_string(port) + "/ipp/print"; }

inline bool TcpPortAccepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

inline bool WaitForTcpPort(int port, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    if (TcpPortAccepts(port)) return true;
    SleepMs(20);
  }
  return false;
}

// A port of 127.0.0.1 where no server listens: connections are refused. The
// port stays bound (without SO_REUSEADDR, and not listening) while this
// lives, so no other test's peer can take it meanwhile and answer instead.
class ClosedPort {
 public:
  ClosedPort() { fd_ = BindLoopback(SOCK_STREAM, &port_); }
  ~ClosedPort() {
    if (fd_ >= 0) close(fd_);
  }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  int port() const { return port_; }
  std::string uri() const { return IppPrintUri(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Whether what ipptool's `test` gets from `uri` shows `attribute` with
// exactly `value`.
inline bool IppShows(const std::string& uri, const std::string& test, const std::string& attribute,
                     const std::string& value) {
  std::string shown = RunCapture({"ipptool", "-T", "10", "-tv", uri, test}, nullptr, 60000);
  std::string line = " " + attribute + " (";
  for (std::size_t at = shown.find(line); at != std::string::npos; at = shown.find(line, at + 1)) {
    std::size_t equals = shown.find(") = ", at), end = shown.find('\n', at);
    if (equals < end && shown.substr(equals + 4, end - equals - 4) == value) return true;
  }
  return false;
}

// A peer started by `start` on a port that was free a moment ago. Another
// test's peer may take that port first: this one then cannot listen while the
// port answers with the other one. So the peer counts only once what answers
// at the port is itself (`is_itself`); it is started again on another port
// when it ends, or `cannot_listen` says so, before that. Null when five
// tries fail; `*port` is the port of the last.
inline std::unique_ptr<Subprocess> StartOnFreePort(
    const std::function<std::unique_ptr<Subprocess>(int port)>& start,
    const std::function<bool(int port)>& is_itself, const std::function<bool()>& cannot_listen, int* port) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    *port = FreePort(SOCK_STREAM);
    std::unique_ptr<Subprocess> peer = start(*port);
    bool itself = false;
    plat::Clock::Default().WaitUntil(
        [&] {
          if (!peer->Running() || cannot_listen()) return true;
          if (!TcpPortAccepts(*port)) return false;
          itself = is_itself(*port);
          return true;
        },
        60000, 20);
    if (itself) return peer;
  }
  return nullptr;
}

// A print server that does not answer: a socket on 127.0.0.1 that listens,
// so the kernel completes every connection, and never reads a request.
// Closing it (Close or the destructor) resets the waiting connections.
class SilentPeer {
 public:
  SilentPeer() {
    fd_ = BindLoopback(SOCK_STREAM, &port_);
    listen(fd_, 8);
  }
  ~SilentPeer() { Close(); }
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;

  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  std::string uri() const { return IppPrintUri(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// ippeveprinter on 127.0.0.1 keeping every job it receives. It needs a D-Bus
// for DNS-SD even with "-r off", so it gets a private one. With `pam_service`
// it asks for HTTP Basic and checks the credentials with that PAM service.
class IppPrinterPeer {
 public:
  explicit IppPrinterPeer(const std::string& pam_service = "",
                          const std::string& formats = "application/pdf,text/plain") {
    if (!HaveProgram("ippeveprinter") || !HaveProgram("ipptool") || !HaveProgram("dbus-daemon")) return;
    dir_ = MakeTempDir("vaultrix-ipp");
    spool_ = dir_ + "/spool";
    std::filesystem::create_directories(spool_);
    std::string bus = dir_ + "/bus.sock";
    bus_ = std::make_unique<Subprocess>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                 "--address=unix:path=" + bus},
        std::vector<std::string>{}, dir_ + "/dbus.log");
    for (int i = 0; i < 250 && !std::filesystem::exists(bus); ++i) SleepMs(20);
    // Its name tells it from another test's printer at the same port.
    static std::atomic<int> started{0};
    name_ = "TestPrinter-" + std::to_string(getpid()) + "-" + std::to_string(++started);
    auto start = [&](int port) {
      std::vector<std::string> argv = {"timeout", "120", "ippeveprinter", "-p",
                                       std::to_string(port), "-d", spool_, "-k", "-r", "off",
                                       "-f", formats, "-n", "localhost"};
      if (!pam_service.empty()) {
        argv.insert(argv.end(), {"-A", "--pam-service", pam_service});
      }
      // A job "prints" by running a command; without one the printer takes
      // seconds per job and answers busy meanwhile.
      argv.insert(argv.end(), {"-c", "/bin/true"});
      argv.push_back(name_);
      return std::make_unique<Subprocess>(
          argv, std::vector<std::string>{"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + bus},
          dir_ + "/ippeveprinter.log");
    };
    // One that cannot listen ends at once.
    auto is_itself = [&](int port) {
      return IppShows(IppPrintUri(port), "get-printer-attributes.test", "printer-name", name_);
    };
    printer_ = StartOnFreePort(start, is_itself, [] { return false; }, &port_);
    ready_ = printer_ != nullptr;
  }
  ~IppPrinterPeer() {
    printer_.reset();
    bus_.reset();
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }

  bool ready() const { return ready_; }
  int port() const { return port_; }
  std::string uri() const { return IppPrintUri(port_); }
  const std::string& spool() const { return spool_; }
  std::string log() const { return ReadText(dir_ + "/ippeveprinter.log"); }

  // The jobs' files, oldest first, once at least `count` are there.
  std::vector<std::string> WaitForJobs(std::size_t count, int timeout_ms = 10000) const {
    std::vector<std::string> jobs;
    for (int waited = 0; waited <= timeout_ms; waited += 50) {
      jobs = ListJobs(spool_);
      if (jobs.size() >= count) break;
      SleepMs(50);
    }
    return jobs;
  }

  // "<number>-<name>.pdf" files of a spool directory in job order.
  static std::vector<std::string> ListJobs(const std::string& dir) {
    std::vector<std::pair<long, std::string>> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      std::string name = e.path().filename().string();
      if (name.size() < 5 || name.substr(name.size() - 4) != ".pdf" || name[0] == '.') continue;
      found.push_back({std::strtol(name.c_str(), nullptr, 10), e.path().string()});
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found) out.push_back(f.second);
    return out;
  }

 private:
  std::string dir_, spool_, name_;
  int port_ = 0;
  bool ready_ = false;
  std::unique_ptr<Subprocess> bus_, printer_;
};

// Where the printing layer puts text on a PDF page, in points: the printable
// area's corner, the advance of one character of its font, and the line
// height the caller used.
struct PdfGeometry {
  double left_pt = 18.0;
  double top_pt = 18.0;
  double char_pt = 6.0205;  // DejaVu Sans Mono at 10 point
  double line_pt = 0;
};

// One page read back: text by line number, each word at its column, so the
// spacing is exactly what was drawn (trailing spaces aside).
struct PdfPage {
  std::map<int, std::string> lines;
  std::string Line(int k) const {
    auto it = lines.find(k);
    return it == lines.end() ? std::string() : it->second;
  }
};

inline std::string DecodeEntities(std::string s) {
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}};
  for (const auto& [from, to] : kEntities) {
    for (std::size_t pos; (pos = s.find(from)) != std::string::npos;) s.replace(pos, strlen(from), to);
  }
  for (std::size_t pos; (pos = s.find("&amp;")) != std::string::npos;) s.replace(pos, 5, "&");
  return s;
}

// Reads every word's box with "pdftotext -bbox" and places it on the grid.
inline std::vector<PdfPage> ReadPdf(const std::string& pdf, const PdfGeometry& g) {
  std::string xml = RunCapture({"pdftotext", "-bbox", pdf, "-"});
  std::vector<PdfPage> pages;
  std::regex word_re(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"[0-9.]+\">(.*)</word>");
  std::istringstream in(xml);
  for (std::string line; std::getline(in, line);) {
    if (line.find("<page") != std::string::npos) {
      pages.emplace_back();
      continue;
    }
    std::smatch m;
    if (pages.empty() || !std::regex_search(line, m, word_re)) continue;
    int column = static_cast<int>(std::lround((std::stod(m[1]) - g.left_pt) / g.char_pt));
    int row = static_cast<int>(std::lround((std::stod(m[2]) - g.top_pt) / g.line_pt));
    std::string text = DecodeEntities(m[3]);
    std::string& row_text = pages.back().lines[row];
    if (row_text.size() < static_cast<std::size_t>(column)) row_text.resize(column, ' ');
    row_text.replace(column, text.size(), text);
  }
  return pages;
}

// "pdftotext -layout": the page texts, split at form feeds.
inline std::vector<std::string> PdfLayoutPages(const std::string& pdf) {
  std::string text = RunCapture({"pdftotext", "-layout", pdf, "-"});
  std::vector<std::string> pages;
  std::size_t start = 0;
  for (std::size_t ff; (ff = text.find('\f', start)) != std::string::npos; start = ff + 1) {
    pages.push_back(text.substr(start, ff - start));
  }
  return pages;
}

}  // namespace plat::testing
