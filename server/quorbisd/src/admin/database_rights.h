// Who may open which database: administrators every one, other users those
// they were given rights on (s_dbUserAdd with rights other than 0).
#pragma once

#include "admin_store.h"
#include "catalog.h"
#include "module.h"

namespace quorbis {

class DatabaseRights final : public AccessPolicy {
 public:
  DatabaseRights(Catalog& catalog, AdminStore& store) : catalog_(catalog), store_(store) {}
  int16_t CheckOpen(const std::string& user, const std::string& name) override;

 private:
  Catalog& catalog_;
  AdminStore& store_;
};

// The 4 bytes of a database user entry: rights, then a further value.
struct DbUserRights {
  std::int16_t rights = 0;
  std::int16_t value = 0;
};
Bytes EncodeRights(const DbUserRights& r);
DbUserRights DecodeRights(const Bytes& data);

}  // namespace quorbis
