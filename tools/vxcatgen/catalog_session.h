// Where vxcatgen writes: vxcatgen logs in to the catalog server;
// vxcatgen-direct writes the database files of this installation itself.
// One of network_session.cc and direct_session.cc is linked in.
#pragma once

#include <cstdint>
#include <string>

namespace vxcatgen {

// The program's name and the line of its overview that says where it writes.
extern const char* const kProgram;
extern const char* const kWhere;

// A session for the catalog writer; 0 with `*error` set on failure.
std::int16_t OpenCatalogSession(std::string* error);
void CloseCatalogSession(std::int16_t session);

}  // namespace vxcatgen
