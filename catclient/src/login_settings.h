// The server, user and password the library logs in with. Server name and
// user are registry values; the password is kept in a file only its user
// can read, and never logged.
#pragma once

#include <string>

#include "plat/platform.h"

namespace catclient {

inline constexpr const char* kLoginKey = "SOFTWARE\\Tamberly\\Vaultrix\\CurrentVersion\\Database";
inline constexpr const char* kServerNameValue = "ServerName";
inline constexpr const char* kUserNameValue = "UserName";
inline constexpr const char* kDefaultServerName = "VAULTRIX";
inline constexpr const char* kDefaultUser = "admin";
inline constexpr const char* kDefaultPassword = "mantle";

struct LoginSettings {
  std::string server = kDefaultServerName;
  std::string user = kDefaultUser;
  std::string password = kDefaultPassword;
};

// <root>/catclient/password.
std::string PasswordPath(const plat::Platform& platform);

// The settings, each missing or unusable one at its default. A password
// file that is not a regular file of this user, or that others may read or
// change, is ignored.
LoginSettings ReadLoginSettings(const plat::Platform& platform);

// "server@computer" (formatted with "%s@%s"), the server alone for a null
// computer; at most 127 characters.
std::string ServerAtComputer(const std::string& server, const char* computer);

}  // namespace catclient
