/*
 * Logs in to the catalog server for the generator and logs out again. CloseCatalogSession needs
 * the session that OpenCatalogSession returned; 0 from the latter means failure, with the reason
 * in *error.
 */
#include "catalog_session.h"

#include "callhub.h"
#include "catclient.h"

namespace vxcatgen {

const char* const kProgram = "vxcatgen";
const char* const kWhere =
    "Writes a synthetic backup catalog into the catalog databases of the\n"
    "server catclient logs in to (vxcatgen-direct writes the files directly).\n";

std::int16_t OpenCatalogSession(std::string* error) {
  std::int16_t session = 0;
  if (std::int16_t rc = VXDBLogin(&session); rc != 0) {
    *error = "cannot log in to the catalog (" + std::to_string(rc) + ")";
    return 0;
  }
  return session;
}

void CloseCatalogSession(std::int16_t session) { s_logout(session); }

}  // namespace vxcatgen
