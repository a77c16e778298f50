/*
 * Reads two facts from the running system: the host's short upper-case name, and the wall-clock
 * time a process started, worked out from two /proc files.
 */
#include "plat/sysinfo.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace plat {

std::string ComputerName() {
  char host[256] = {};
  // One byte is held back because gethostname need not terminate a name it cuts; the zeroed array
  // then still ends the string.
  if (gethostname(host, sizeof host - 1) != 0) return "LOCALHOST";
  std::string name(host);
  if (std::size_t dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  if (name.size() > 15) name.resize(15);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name.empty() ? "LOCALHOST" : name;
}

Status ProcessCreationTime(int pid, FileTime* out) {
  std::string path = pid == 0 ? "/proc/self/stat" : "/proc/" + std::to_string(pid) + "/stat";
  std::ifstream stat(path);
  if (!stat) return kErrInvalidParameter;
  std::string line;
  std::getline(stat, line);
  // The command name may hold spaces and parentheses: fields follow the last ')'.
  std::size_t close = line.rfind(')');
  if (close == std::string::npos) return kErrInvalidData;
  // Skips the ')' and the space after it, so the first field read is number 3.
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  unsigned long long start_ticks = 0;
  // Field 22 (starttime) is the 20th after the command name.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) start_ticks = std::stoull(field);
  }
  std::ifstream procstat("/proc/stat");
  unsigned long long btime = 0;
  while (std::getline(procstat, line)) {
    if (line.rfind("btime ", 0) == 0) btime = std::stoull(line.substr(6));
  }
  if (btime == 0) return kErrInvalidData;
  long hz = sysconf(_SC_CLK_TCK);
  if (hz <= 0) hz = 100;
  // Ticks count from boot, so they are added to the boot time: btime 1700000000 and 250 ticks at
  // 100 Hz, 10,000,000 ns each, give 1700000002.5 s.
  std::int64_t ns = static_cast<std::int64_t>(btime) * 1000000000LL +
                    static_cast<std::int64_t>(start_ticks) * (1000000000LL / hz);
  *out = FileTimeFromUnixNanos(ns);
  return kSuccess;
}

}  // namespace plat
