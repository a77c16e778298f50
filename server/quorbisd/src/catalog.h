// The server's own catalogue (<db>/_catalog.db, SQLite): the users who may
// log in and the extension modules registered with the server.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "password_hash.h"

struct sqlite3;

namespace quorbis {

// Statuses of a refused login, as clients report them.
inline constexpr std::int16_t kUnknownUser = -1001;
inline constexpr std::int16_t kInvalidPassword = -1002;
inline constexpr std::int16_t kLoginDenied = -1003;
// An extension module registered twice.
inline constexpr std::int16_t kModuleRegistered = -1016;
// No extension module registered under the name.
inline constexpr std::int16_t kNoSuchModule = -1004;
// A name added twice.
inline constexpr std::int16_t kAlreadyExists = -1029;

// What the catalogue tells of a user; never the password.
struct UserInfo {
  std::string name;
  std::string group;
  bool administrator = false;
};

inline constexpr const char* kCatalogFile = "_catalog.db";

class Catalog {
 public:
  Catalog() = default;
  ~Catalog();
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;

  // Opens (creating when missing) the catalogue in `db_dir`. False with
  // `*error` set when it cannot be opened.
  bool Open(const std::string& db_dir, std::string* error);

  // Adds `user` with `password`, or gives it a new password when
  // `replace` is set. False when the user exists and `replace` is not set,
  // or the change cannot be stored.
  // Users made this way (the installation's own accounts) are administrators.
  bool SetUser(const std::string& user, const std::string& password, bool replace);

  // The administrative side: 0, or kAlreadyExists / kUnknownUser, or -1
  // when it cannot be stored. An empty password leaves the old one.
  std::int16_t AddUser(const UserInfo& user, const std::string& password);
  std::int16_t ModifyUser(const UserInfo& user, const std::string& password);
  std::int16_t DeleteUser(const std::string& user);
  bool GetUser(const std::string& user, UserInfo* info);
  std::vector<UserInfo> Users();
  // Administrators may open every database and change the server.
  bool IsAdministrator(const std::string& user);
  // Allows or denies the user's logins; false for an unknown user.
  bool SetLoginAllowed(const std::string& user, bool allowed);
  bool HasUser(const std::string& user);

  // The work factor of the passwords set from now on (kPasswordIterations
  // unless changed): the request fuzzer, which logs in thousands of times,
  // makes its own users cheap to log in.
  void set_password_iterations(std::uint32_t iterations) { password_iterations_ = iterations; }

  // 0 when `user` may log in with `password`, else kUnknownUser,
  // kInvalidPassword or kLoginDenied. User names compare without case.
  std::int16_t CheckLogin(const std::string& user, const std::string& password);

  // Registers an extension module under `name` with the library that holds
  // it: 0, kModuleRegistered when the name is taken, -1 when it cannot be
  // stored.
  std::int16_t RegisterModule(const std::string& name, const std::string& library);
  // The library of a registered module; false when none is registered.
  bool FindModule(const std::string& name, std::string* library);
  // 0, or kUnknownModule when none is registered under `name`.
  std::int16_t ModifyModule(const std::string& name, const std::string& library);
  std::int16_t DeleteModule(const std::string& name);
  // Every registered module: name and library.
  std::vector<std::pair<std::string, std::string>> Modules();

 private:
  std::mutex mu_;  // one connection, shared by every session's worker
  sqlite3* db_ = nullptr;
  std::uint32_t password_iterations_ = kPasswordIterations;
};

}  // namespace quorbis
