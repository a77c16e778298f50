// A database's file entries through s_dbAdd and s_dbModify, natively and in
// the portable form: both forms store every entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callhub.h"
#include "server_fixture.h"
#include "sysops.h"

namespace {

// Adds a database with one file entry, modifies it to three and lists the entries after each step,
// once in each parameter form. The records are built zeroed and cut to fit, and the listing is
// turned back into texts so that a whole list can be compared in order. The form is chosen in the
// settings before the server starts and the client logs in.
SysDbFile File(const char* name, const char* device) {
  SysDbFile f = {};
  std::strncpy(f.name, name, sizeof f.name - 1);
  std::strncpy(f.device, device, sizeof f.device - 1);
  return f;
}

// The file entries the server lists for `db`, as "name@device" texts.
std::vector<std::string> Files(const char* db, int16_t session) {
  // Room for eight entries, and the loop below stops there even if count is higher. A failed call
  // does not end the function, but with count left at 0 the result is an empty list.
  SysDbFile listing[8] = {};
  int16_t count = 0;
  EXPECT_EQ(s_showDbFiles(db, 0, 0, listing, sizeof listing, &count, session), 0);
  std::vector<std::string> out;
  for (int16_t i = 0; i < count && i < 8; ++i)
    out.push_back(std::string(listing[i].name, strnlen(listing[i].name, sizeof listing[i].name)) + "@" +
                  std::string(listing[i].device, strnlen(listing[i].device, sizeof listing[i].device)));
  return out;
}

class QuorbisDatabaseFiles : public ::testing::TestWithParam<bool> {};

TEST_P(QuorbisDatabaseFiles, AddAndModifyKeepEveryEntry) {
  const bool portable = GetParam();
  quorbis_test::AddUser("admin", "mantle");
  // The server's setting and the client's host mapping get the same value, 1 for portable and 0
  // for native.
  quorbis_test::SetServerDword("SystemType", portable ? 1 : 0);
  quorbis_test::MapPipeHost("QHOST", portable ? 1 : 0);
  quorbis_test::ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.Errors();
  int16_t session = 0;
  ASSERT_EQ(s_login("VAULTRIX@QHOST", "admin", "mantle", &session), 0);
  SysDatabase db = {};
  std::strcpy(db.name, "archive");
  const SysDbFile one[] = {File("archive.d01", "disk1")};
  // The size is in bytes, not in entries; the arrays have to stay arrays for sizeof to give it.
  ASSERT_EQ(s_dbAdd(&db, one, sizeof one, session), 0);
  EXPECT_EQ(Files("archive", session), (std::vector<std::string>{"archive.d01@disk1"}));
  const SysDbFile three[] = {File("archive.d01", "disk2"), File("archive.d02", "disk2"), File("archive.k01", "disk3")};
  // The new list replaces the old: archive.d01 moves from disk1 to disk2 and two entries join it,
  // so three are listed and not four.
  ASSERT_EQ(s_dbModify(&db, three, sizeof three, session), 0);
  EXPECT_EQ(Files("archive", session),
            (std::vector<std::string>{"archive.d01@disk2", "archive.d02@disk2", "archive.k01@disk3"}));
  EXPECT_EQ(s_logout(session), 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, QuorbisDatabaseFiles, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Portable" : "Native"; });

}  // namespace
