// The server's own catalogue (<db>/_catalog.db, SQLite): the users who may
// log in and the extension modules registered with the server.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

struct sqlite3;

namespace quorbis {

// Statuses of a refused login, as clients report them.
inline constexpr std::int16_t kUnknownUser = -1001;
inline constexpr std::int16_t kInvalidPassword = -1002;
inline constexpr std::int16_t kLoginDenied = -1003;
// An extension module registered twice.
inline constexpr std::int16_t kModuleRegistered = -1016;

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
  bool SetUser(const std::string& user, const std::string& password, bool replace);
  // Allows or denies the user's logins; false for an unknown user.
  bool SetLoginAllowed(const std::string& user, bool allowed);
  bool HasUser(const std::string& user);

  // 0 when `user` may log in with `password`, else kUnknownUser,
  // kInvalidPassword or kLoginDenied. User names compare without case.
  std::int16_t CheckLogin(const std::string& user, const std::string& password);

  // Registers an extension module under `name` with the library that holds
  // it: 0, kModuleRegistered when the name is taken, -1 when it cannot be
  // stored.
  std::int16_t RegisterModule(const std::string& name, const std::string& library);
  // The library of a registered module; false when none is registered.
  bool FindModule(const std::string& name, std::string* library);

 private:
  std::mutex mu_;  // one connection, shared by every session's worker
  sqlite3* db_ = nullptr;
};

}  // namespace quorbis
