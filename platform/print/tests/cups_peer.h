// A private CUPS server (cupsd) on 127.0.0.1 for tests: its own
// configuration, spool, cache and logs in a temporary directory, printers
// given at start (raw queues writing to /dev/null), anyone may print.
#pragma once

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
    dir_ = MakeTempDir("vaultrix-cups");
    for (const char* sub : {"etc", "spool", "tmp", "cache", "state", "log"}) {
      std::filesystem::create_directories(dir_ + "/" + sub);
    }
    port_ = FreePort(SOCK_STREAM);
    Write("cups-files.conf", "ServerRoot " + dir_ + "/etc\nRequestRoot " + dir_ + "/spool\nTempDir " + dir_ +
                                 "/tmp\nCacheDir " + dir_ + "/cache\nStateDir " + dir_ + "/state\nAccessLog " +
                                 dir_ + "/log/access_log\nErrorLog " + dir_ + "/log/error_log\nPageLog " + dir_ +
                                 "/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nFileDevice Yes\n");
    Write("cupsd.conf", "Listen 127.0.0.1:" + std::to_string(port_) +
                            "\nLogLevel warn\nBrowsing Off\nWebInterface No\nDefaultAuthType None\n"
                            "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n");
    std::string conf;
    for (const std::string& p : printers) {
      conf += "<Printer " + p + ">\nState Idle\nAccepting Yes\nDeviceURI file:///dev/null\n</Printer>\n";
    }
    Write("etc/printers.conf", conf);
    server_ = std::make_unique<Subprocess>(
        std::vector<std::string>{"timeout", "120", "/usr/sbin/cupsd", "-f", "-c", dir_ + "/cupsd.conf", "-s",
                                 dir_ + "/cups-files.conf"},
        std::vector<std::string>{}, dir_ + "/cupsd.log");
    // A cupsd that cannot start (no rights, a bad configuration) ends at once.
    for (int waited = 0; waited < 10000 && !ready_ && server_->Running(); waited += 100) {
      ready_ = WaitForTcpPort(port_, 100);
    }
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
