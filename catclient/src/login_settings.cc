/*
 * Starts from the defaults in LoginSettings and overwrites them from two independent sources: a
 * registry key for server and user, and a file for the password. Failure of one source does not
 * keep the other from being read.
 */
#include "login_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include "plat/file.h"

namespace catclient {

namespace {

constexpr std::size_t kMaxPassword = 255;

// Leaves *out alone when the value is missing or empty, so the caller's default survives.
void ReadString(const plat::RegKey& key, const char* name, std::string* out) {
  std::string value;
  if (key.QueryString(name, &value) == plat::kSuccess && !value.empty()) *out = value;
}

}  // namespace

std::string PasswordPath(const plat::Platform& platform) {
  return platform.root().dir + "/catclient/password";
}

std::string ServerAtComputer(const std::string& server, const char* computer) {
  constexpr std::size_t kMaxServerName = 127;
  std::string name = server;
  if (computer) name += std::string("@") + computer;
  // The cut falls on the end: 120 server characters, "@" and a 10-character computer make 131, so
  // the computer loses its last 4.
  if (name.size() > kMaxServerName) name.resize(kMaxServerName);
  return name;
}

LoginSettings ReadLoginSettings(const plat::Platform& platform) {
  LoginSettings settings;
  plat::RegKey key;
  if (platform.registry().OpenKey(plat::Hive::kLocalMachine, kLoginKey, plat::KEY_READ, &key) ==
      plat::kSuccess) {
    ReadString(key, kServerNameValue, &settings.server);
    ReadString(key, kUserNameValue, &settings.user);
  }
  std::string path = PasswordPath(platform);
  struct stat sb;
  std::string password;
  // A group or other permission bit rejects the file: 0600 & 077 is 0, but 0640 & 077 is 040.
  if (::stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && (sb.st_mode & 077) == 0 &&
      sb.st_uid == ::geteuid() && plat::ReadWholeFile(path, &password, kMaxPassword) == plat::kSuccess) {
    // One line: a trailing line end is not part of it.
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
    settings.password = password;
  }
  return settings;
}

}  // namespace catclient
