// What the module's functions share about databases: one opened for the
// length of a function, and the check that a handle the client sent names
// the database the function expects.
#pragma once

#include <strings.h>

#include <cstdint>

#include "recstub.h"
#include "vxem_session.h"
#include "vxem_status.h"

namespace qdsdll {

inline constexpr const char* kTapeDatabase = "vxtape";
inline constexpr const char* kDataDatabase = "vxtpsdat";

// A database opened for one function, closed when it is done.
class LocalDb {
 public:
  LocalDb() = default;
  ~LocalDb() {
    if (db_) d_iclose(db_);
  }
  LocalDb(const LocalDb&) = delete;
  LocalDb& operator=(const LocalDb&) = delete;
  std::uint32_t* out() { return &db_; }
  std::uint32_t db() const { return db_; }

 private:
  std::uint32_t db_ = 0;
};

// The client session must have `expected` open under `remote_db`: the
// handle it sent is how it says which catalog it means, and its open is
// what its rights allowed.
inline std::int16_t CheckNamed(VxemSession& session, std::uint32_t remote_db, const char* expected) {
  const char* name = session.host().database_name(session.host().context, remote_db);
  return name && strcasecmp(name, expected) == 0 ? kOk : kUnknownDatabase;
}

}  // namespace qdsdll
