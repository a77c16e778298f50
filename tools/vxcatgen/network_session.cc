/*
 * Makes the program write through a server: it first looks for a problem with the catalog
 * password, then logs in, and hands the login on as the session that the close call later logs
 * out.
 */
#include "catalog_session.h"

#include "callhub.h"
#include "catclient.h"
#include "plat/platform.h"
#include "sysops.h"
#include "tool_support.h"

namespace vxcatgen {

const char* const kProgram = "vxcatgen";
const char* const kWhere =
    "Writes a synthetic backup catalog into the catalog databases of the\n"
    "server catclient logs in to (vxcatgen-direct writes the files directly).\n";

std::int16_t OpenCatalogSession(std::string* error) {
  std::int16_t session = 0;
  const plat::Root& root = plat::Platform::Default().root();
  if (std::string problem = vxtool::CatalogPasswordProblem(root); !problem.empty()) {
    *error = problem;
    return 0;
  }
  if (std::int16_t rc = VXDBLogin(&session); rc != 0) {
    // Zeroed, so the message still gets a terminated string if s_errinfo writes nothing.
    char text[128] = {};
    s_errinfo(rc, text, sizeof text, 0);
    *error = vxtool::CatalogLoginFailure(rc, text, root);
    return 0;
  }
  return session;
}

void CloseCatalogSession(std::int16_t session) { s_logout(session); }

}  // namespace vxcatgen
