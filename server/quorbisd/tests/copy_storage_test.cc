// quorbisd --copy-to and --copy-from: a stopped server's catalog goes into
// PostgreSQL and back with every record, key entry, set link (in order)
// and slot mark, and the copy refuses a target that holds data already
// and a running server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "engine.h"
#include "engine_session.h"
#include "pg_cluster.h"
#include "plat/child_process.h"
#include "plat/clock.h"
#include "plat/test_root.h"
#include "server_fixture.h"
#include "status.h"
#include "storage.h"

namespace {

using namespace quorbis_test;
using quorbis::eqdm::Engine;
using quorbis::eqdm::EngineSession;
using quorbis::eqdm::KeyEntry;
using quorbis::eqdm::StorageConfig;

struct Result {
  int exit_code = -1;
  std::string out;
};

Result Quorbisd(const std::vector<std::string>& args) {
  plat::ChildOptions options;
  options.output = Root() + "/copy.out";
  options.error_with_output = true;
  plat::ChildProcess child;
  std::vector<std::string> argv{Bin() + "quorbisd"};
  argv.insert(argv.end(), args.begin(), args.end());
  if (!child.Start(argv, options)) return {};
  if (!child.Wait(120000)) child.Stop(0);
  return {child.exit_code(), plat::TestRoot::Read(options.output)};
}

std::string SchemaDir() { return std::string(VAULTRIX_SOURCE_DIR) + "/server/quorbisd/schemas"; }

// Everything a storage holds of every database, in scan order.
struct Dump {
  std::vector<std::tuple<std::string, uint32_t, uint16_t, std::string>> records;
  std::vector<std::tuple<std::string, uint32_t, std::string, uint32_t>> keys;
  std::vector<std::tuple<std::string, uint16_t, uint32_t, uint32_t>> links;
  std::vector<std::tuple<std::string, int, uint32_t>> slots;
  bool operator==(const Dump&) const = default;
};

Dump Take(const StorageConfig& storage) {
  Dump d;
  std::string error;
  auto engine = Engine::Create(Root() + "/db", SchemaDir(), plat::Clock::Default(), &error, false, storage);
  EXPECT_TRUE(engine) << error;
  if (!engine) return d;
  for (const std::string& name : engine->Names()) {
    auto s = engine->Find(name)->ConnectReader(&error);
    EXPECT_TRUE(s) << error;
    if (!s) continue;
    s->ScanRecords([&](uint32_t a, uint16_t t, const std::string& data) {
      d.records.emplace_back(name, a, t, data);
      return true;
    });
    s->ScanKeys([&](uint32_t f, const KeyEntry& e) {
      d.keys.emplace_back(name, f, e.key, e.address);
      return true;
    });
    // Positions are the storage's own; the order within a chain is what counts.
    s->ScanLinks([&](uint16_t set, uint32_t owner, uint32_t member) {
      d.links.emplace_back(name, set, owner, member);
      return true;
    });
    for (int file = 0; file < 8; ++file) {
      uint32_t slot = 0;
      s->HighestSlot(static_cast<uint8_t>(file), &slot);
      d.slots.emplace_back(name, file, slot);
    }
  }
  return d;
}

TEST(CopyStorage, ACatalogGoesToPostgresAndBackWhole) {
  std::string error;
  PgCluster* cluster = PgCluster::Get(&error);
  ASSERT_TRUE(cluster) << error;
  AddUser("admin", "mantle");
  UseShippedSchemas();
  SetServerString("Storage", "sqlite");
  const std::string conninfo = cluster->NewDatabase("copy");
  {
    // Drives with their errors in set order (not address order), and a
    // record deleted so that its slot is above every record left.
    auto engine = Engine::Create(Root() + "/db", SchemaDir(), plat::Clock::Default(), &error);
    ASSERT_TRUE(engine) << error;
    EngineSession s(*engine, nullptr);
    uint16_t db = 0;
    ASSERT_EQ(s.Open("vxtpdrv", "s", &db), quorbis::eqdm::kOk);
    for (int d = 0; d < 30; ++d) {
      std::string drive(88, '\0');
      drive.replace(0, 6, "DRV" + std::to_string(100 + d));
      ASSERT_EQ(s.FillNew(db, 10000, drive), quorbis::eqdm::kOk);
      ASSERT_EQ(s.SetFromRecord(db, 20000, true), quorbis::eqdm::kOk);
      for (int e = 0; e < d % 4; ++e) {
        std::string error_record(88, '\0');
        error_record[0] = static_cast<char>(e);
        ASSERT_EQ(s.FillNew(db, 10001, error_record), quorbis::eqdm::kOk);
        ASSERT_EQ(s.Connect(db, 20000), quorbis::eqdm::kOk);
      }
    }
    std::string last(88, '\0');
    last.replace(0, 4, "GONE");
    ASSERT_EQ(s.FillNew(db, 10000, last), quorbis::eqdm::kOk);
    ASSERT_EQ(s.Delete(db), quorbis::eqdm::kOk);
  }
  const Dump original = Take({});
  ASSERT_FALSE(original.links.empty());

  // Not while a server serves the root.
  {
    ServerProcess server;
    ASSERT_TRUE(server.Start()) << server.Errors();
    Result busy = Quorbisd({"--copy-to", conninfo});
    EXPECT_EQ(busy.exit_code, 1) << busy.out;
    EXPECT_NE(busy.out.find("is running"), std::string::npos) << busy.out;
  }
  Result to = Quorbisd({"--copy-to", conninfo});
  ASSERT_EQ(to.exit_code, 0) << to.out;
  EXPECT_NE(to.out.find("vxtpdrv: "), std::string::npos) << to.out;
  EXPECT_NE(to.out.find("the counts match"), std::string::npos) << to.out;
  StorageConfig postgres = quorbis::eqdm::StorageFromConnection(conninfo);
  EXPECT_TRUE(Take(postgres) == original) << "the PostgreSQL copy differs";

  // A target that holds data already is refused, either way.
  Result again = Quorbisd({"--copy-to", conninfo});
  EXPECT_EQ(again.exit_code, 1) << again.out;
  EXPECT_NE(again.out.find("copy only into an empty storage"), std::string::npos) << again.out;
  Result back_over = Quorbisd({"--copy-from", conninfo});
  EXPECT_EQ(back_over.exit_code, 1) << back_over.out;

  // Back into files of their own.
  for (const char* name : {"vxtape", "vxtpsdat", "vxtpdrv", "vxobject"})
    for (const char* suffix : {".db", ".db-wal", ".db-shm"}) std::filesystem::remove(Root() + "/db/" + name + suffix);
  Result from = Quorbisd({"--copy-from", conninfo});
  ASSERT_EQ(from.exit_code, 0) << from.out;
  EXPECT_TRUE(Take({}) == original) << "the copy back differs";

  // And the server serves the copy on PostgreSQL.
  SetServerString("Storage", "postgresql");
  SetServerString("StorageConnection", conninfo);
  if (!OnPostgres()) {
    ServerProcess server;
    EXPECT_TRUE(server.Start()) << server.Errors();
  }
}

}  // namespace
