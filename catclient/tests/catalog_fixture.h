// A real quorbisd with the shipped catalog schemas on this test process's
// root, for the catalog client's tests, and the helpers they share.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "server_fixture.h"

namespace catclient_test {

// Starts the server once (user "admin", password "mantle"); true when it
// serves.
bool EnsureServer();
// Stops the server, removes the catalog databases and starts it again.
bool FreshCatalog();
// Stops the server (after a shutdown test, or to see "not running").
void StopServer();

// Serves the test module `library` (a file of TestModuleDirectory()) as
// the catalog's module library "qdsdll", from a module directory of its
// own, on a fresh catalog; true when the server serves.
bool ServeAsCatalogModule(const std::string& library);

// Logs in with the default settings; 0 on failure.
std::int16_t Login();
// Opens `name` ("s" unless told) on `session`; 0 on failure.
std::uint32_t OpenDb(std::int16_t session, const char* name, const char* mode = "s");

// The session numbers in vxtape (key 1018), and how many data records of
// one session vxtpsdat holds (key 13).
std::set<std::uint16_t> SessionNumbers(std::uint32_t tape_db);
std::uint32_t DataRecordCount(std::uint32_t data_db, std::uint16_t session);

// Writes the password file (0600) or removes it for an empty text.
void SetPassword(const std::string& password);
// Sets or clears (empty) a REG_SZ login setting.
void SetLoginString(const std::string& name, const std::string& value);
// A TBTool setting of section "Database".
void SetDatabaseDword(const std::string& name, std::uint32_t value);
// Removes it, so reads give their defaults.
void ClearDatabaseDword(const std::string& name);
// Maps the product's library `windows_name` ("VXLOG.DLL") to the library
// `file` of the build's lib directory.
void MapLibrary(const std::string& windows_name, const std::string& file);

}  // namespace catclient_test
