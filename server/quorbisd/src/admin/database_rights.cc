/*
 * Decides whether a user may open a database, first by the catalogue's administrator flag, then by
 * the rights stored in the database's entry for that user.
 */
#include "database_rights.h"

#include <cstring>

#include "admin_request.h"

namespace quorbis {

Bytes EncodeRights(const DbUserRights& r) {
  Bytes out(4);
  std::memcpy(out.data(), &r.rights, 2);
  std::memcpy(out.data() + 2, &r.value, 2);
  return out;
}

DbUserRights DecodeRights(const Bytes& data) {
  DbUserRights r;
  // Shorter data decodes to rights 0, which CheckOpen refuses.
  if (data.size() >= 4) {
    std::memcpy(&r.rights, data.data(), 2);
    std::memcpy(&r.value, data.data() + 2, 2);
  }
  return r;
}

int16_t DatabaseRights::CheckOpen(const std::string& user, const std::string& name) {
  if (catalog_.IsAdministrator(user)) return 0;
  Entry e;
  if (store_.GetEntry(kDbUserEntry, name, user, &e) && DecodeRights(e.data).rights != 0) return 0;
  return kNoRights;
}

}  // namespace quorbis
