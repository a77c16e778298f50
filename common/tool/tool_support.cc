#include "tool_support.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace vxtool {

Cli::Cli(std::string_view tool, std::string_view overview,
         std::initializer_list<Subcommand> subcommands)
    : tool_(tool), overview_(overview), subcommands_(subcommands) {}

std::string_view Cli::HelpOf(std::string_view name) const {
  for (const Subcommand& s : subcommands_) {
    if (s.name == name) return s.help;
  }
  return overview_;
}

bool Cli::Help(const std::vector<std::string>& args, std::size_t words) const {
  bool asked = false;
  for (const std::string& a : args) asked = asked || a == "--help" || a == "-h";
  if (!asked) return false;
  // The longest run of leading words that names a subcommand.
  std::string name;
  std::string_view help = overview_;
  for (std::size_t i = 0; i < words && i < args.size() && args[i].rfind("-", 0) != 0; ++i) {
    name += (i ? " " : "") + args[i];
    for (const Subcommand& s : subcommands_) {
      if (s.name == name) help = s.help;
    }
  }
  std::fwrite(help.data(), 1, help.size(), stdout);
  return true;
}

int Cli::Fail(const std::string& message) const {
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(tool_.size()), tool_.data(), message.c_str());
  std::exit(kExitFailure);
}

int Cli::Usage(const std::string& message, std::string_view subcommand) const {
  const int n = static_cast<int>(tool_.size());
  std::fprintf(stderr, "%.*s: %s\nRun \"%.*s %.*s%s--help\" for usage.\n", n, tool_.data(),
               message.c_str(), n, tool_.data(), static_cast<int>(subcommand.size()),
               subcommand.data(), subcommand.empty() ? "" : " ");
  std::exit(kExitUsage);
}

std::string Reason(plat::Status status) {
  switch (status) {
    case plat::kErrFileNotFound: return "not found";
    case plat::kErrPathNotFound: return "its directory does not exist";
    case plat::kErrAccessDenied: return "access denied";
    case plat::kErrFileExists:
    case plat::kErrAlreadyExists: return "already exists";
    case plat::kErrInvalidParameter: return "invalid value";
    case plat::kErrInvalidName: return "invalid name";
    case plat::kErrDiskFull: return "the disk is full";
    case plat::kErrDirNotEmpty: return "not empty";
    case plat::kErrFilenameExcedRange: return "the path is too long";
    case plat::kErrSharingViolation: return "in use by another program";
    case plat::kErrBadNetPath: return "the machine cannot be reached";
    case plat::kErrBadNetName: return "no such network name";
    case plat::kErrNameNotFound: return "the name is not found";
    case plat::kErrNoNetwork: return "no network provider for it in the network map";
    case plat::kErrLogonFailure: return "the user name or password is refused";
    case plat::kErrInvalidPassword: return "a password is needed";
    default: return "error " + std::to_string(status);
  }
}

bool ParseNumber(std::string_view text, long long low, long long high, long long* out, int base) {
  if (text.empty()) return false;
  const std::string copy(text);  // strtoll needs the terminating NUL
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(copy.c_str(), &end, base);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  *out = v;
  return true;
}

std::string ReadLine(std::istream& in) {
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string ReadSecret() {
  const bool tty = isatty(STDIN_FILENO) != 0;
  termios saved{};
  if (tty) {
    std::fprintf(stderr, "Password: ");
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string secret = ReadLine(std::cin);
  if (tty) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");  // the Enter that was not echoed
  }
  return secret;
}

}  // namespace vxtool
