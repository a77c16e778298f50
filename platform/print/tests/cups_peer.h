// A private CUPS server (cupsd) on 127.0.0.1 for tests: its own
// configuration, spool, cache and logs in a temporary directory, printers
// given at start (raw queues writing to /dev/null), anyone may print.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "print_peer.h"

namespace plat::testing {

class CupsServerPeer {
 public:
  explicit CupsServerPeer(const std::vector<std::string>& printers) {
    if (!HaveProgram("cupsd") && !std::filesystem::exists("/usr/sbin/cupsd")) return;
    if (!HaveProgram("ipptool")) return;
    dir_ = MakeTempDir("vaultrix-cups");
    for (const char* sub : {"etc", "spool", "tmp", "cache", "state", "log"}) {
      std::filesystem::create_directories(dir_ + "/" + sub);
    }
    Write("cups-files.conf", "ServerRoot " + dir_ + "/etc\nRequestRoot " + dir_ + "/spool\nTempDir " + dir_ +
                                 "/tmp\nCacheDir " + dir_ + "/cache\nStateDir " + dir_ + "/state\nAccessLog " +
                                 dir_ + "/log/access_log\nErrorLog " + dir_ + "/log/error_log\nPageLog " + dir_ +
                                 "/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nFileDevice Yes\n");
    // Each printer's description tells this server from another test's.
    static std::atomic<int> started{0};
    std::string info = "vaultrix-" + std::to_string(getpid()) + "-" + std::to_string(++started);
    std::string conf;
    for (const std::string& p : printers) {
      conf += "<Printer " + p + ">\nInfo " + info +
              "\nState Idle\nAccepting Yes\nDeviceURI file:///dev/null\n</Printer>\n";
    }
    Write("etc/printers.conf", conf);
    auto start = [&](int port) {
      Write("cupsd.conf", "Listen 127.0.0.1:" + std::to_string(port) +
                              "\nLogLevel warn\nBrowsing Off\nWebInterface No\nDefaultAuthType None\n"
                              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n");
      std::filesystem::remove(dir_ + "/log/error_log");
      return std::make_unique<Subprocess>(
          std::vector<std::string>{"timeout", "120", "/usr/sbin/cupsd", "-f", "-c", dir_ + "/cupsd.conf", "-s",
                                   dir_ + "/cups-files.conf"},
          std::vector<std::string>{}, dir_ + "/cupsd.log");
    };
    // A cupsd that cannot start (no rights, a bad configuration) ends at
    // once; one that cannot listen runs on and says so in its log.
    auto is_itself = [&](int port) {
      return IppShows("ipp://127.0.0.1:" + std::to_string(port) + "/", "get-printers.test", "printer-info", info);
    };
    auto cannot_listen = [&] {
      return ReadText(dir_ + "/log/error_log").find("Unable to open listen socket") != std::string::npos;
    };
    server_ = StartOnFreePort(start, is_itself, cannot_listen, &port_);
    ready_ = server_ != nullptr;
  }
  ~CupsServerPeer() {
    server_.reset();
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }
  CupsServerPeer(const CupsServerPeer&) = delete;
  CupsServerPeer& operator=(const CupsServerPeer&) = delete;

  bool ready() const { return ready_; }
  // The server itself, and one of its printers.
  std::string uri() const { return "ipp://127.0.0.1:" + std::to_string(port_); }
  std::string printer_uri(const std::string& name) const { return uri() + "/printers/" + name; }

 private:
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ + "/" + name) << text; }

  std::string dir_;
  int port_ = 0;
  bool ready_ = false;
  std::unique_ptr<Subprocess> server_;
};

}  // namespace plat::testing
