// An engine on the shipped catalog schemas in a temporary root, and record
// builders for the catalog's layouts.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine.h"
#include "engine_session.h"
#include "pg_cluster.h"
#include "plat/test_root.h"
#include "status.h"
#include "storage.h"

namespace quorbis::eqdm::testing {

inline std::string Le(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

inline std::string Padded(const std::string& text, size_t size) {
  std::string s = text;
  s.resize(size, '\0');
  return s;
}

// A tape record (140 bytes): number, identity.
inline std::string Tape(uint16_t number, const std::string& name, uint16_t a, uint16_t b) {
  std::string r(140, '\0');
  r.replace(0, 2, Le(number, 2));
  r.replace(4, 24, Padded(name, 24));
  r.replace(28, 2, Le(a, 2));
  r.replace(30, 2, Le(b, 2));
  return r;
}

inline std::string TapeIdentity(const std::string& name, uint16_t a, uint16_t b) {
  return Padded(name, 24) + Le(a, 2) + Le(b, 2);
}

// A session record (56 bytes): number, tape number, host and path identifiers.
inline std::string Session(uint16_t number, uint16_t tape, uint32_t host, uint32_t path) {
  std::string r(56, '\0');
  r.replace(0, 2, Le(number, 2));
  r.replace(4, 2, Le(tape, 2));
  r.replace(40, 4, Le(host, 4));
  r.replace(44, 4, Le(path, 4));
  return r;
}

inline std::string Drive(const std::string& address) { return Padded(address, 88); }
inline std::string DriveError(uint16_t tape) { return Padded(Le(tape, 2), 88); }

// The storages every engine test runs on.
inline std::string StorageName(const ::testing::TestParamInfo<StorageConfig::Kind>& info) {
  return info.param == StorageConfig::Kind::kSqlite ? "Sqlite" : "Postgres";
}
#define QUORBIS_ON_EVERY_STORAGE(suite)                                                                  \
  INSTANTIATE_TEST_SUITE_P(Storage, suite,                                                               \
                           ::testing::Values(StorageConfig::Kind::kSqlite, StorageConfig::Kind::kPostgres), \
                           ::quorbis::eqdm::testing::StorageName)

// An engine on the storage of the test's parameter: SQLite files in the
// test's root, or a new database of the tests' PostgreSQL cluster.
class EngineFixture : public ::testing::TestWithParam<StorageConfig::Kind> {
 protected:
  void SetUp() override {
    // A test of the fixture that is not run on every storage is SQLite's.
    if (::testing::UnitTest::GetInstance()->current_test_info()->value_param()) storage_.kind = GetParam();
    if (storage_.kind == StorageConfig::Kind::kPostgres) {
      std::string error;
      quorbis_test::PgCluster* cluster = quorbis_test::PgCluster::Get(&error);
      ASSERT_TRUE(cluster) << error;
      storage_.conninfo = cluster->NewDatabase();
    }
    Restart();
  }

  // A new engine on the same files, as after a server restart.
  void Restart() {
    engine_.reset();
    std::string error;
    engine_ = NewEngine(root_.clock(), &error);
    ASSERT_TRUE(engine_) << error;
  }

  std::unique_ptr<Engine> NewEngine(plat::Clock& clock, std::string* error, bool read_only = false) {
    return Engine::Create(root_.dir() + "/db", QUORBIS_SCHEMA_DIR, clock, error, read_only, storage_);
  }

  std::unique_ptr<EngineSession> NewSession() { return std::make_unique<EngineSession>(*engine_, nullptr); }

  // The fixture's engine again on the real clock, where writers really
  // wait for their turn (one engine at a time serves a PostgreSQL database).
  void UseRealClock() {
    engine_.reset();
    std::string error;
    engine_ = NewEngine(plat::Clock::Default(), &error);
    ASSERT_TRUE(engine_) << error;
  }

  // Runs `each` in `threads` threads at once, each with a session of its
  // own that has vxtape open for sharing.
  void WritersAtOnce(int threads, const std::function<void(EngineSession&, uint16_t db, int t)>& each) {
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
      running.emplace_back([this, &each, t] {
        EngineSession s(*engine_, nullptr);
        uint16_t db = 0;
        if (s.Open("vxtape", "s", &db) != kOk) {
          ADD_FAILURE() << "writer " << t << " could not open vxtape";
          return;
        }
        each(s, db, t);
      });
    }
    for (std::thread& th : running) th.join();
  }

  // A session with `name` open in `mode`; its number in *db.
  std::unique_ptr<EngineSession> OpenSession(const std::string& name, uint16_t* db, const char* mode = "sn") {
    auto s = NewSession();
    EXPECT_EQ(s->Open(name, mode, db), kOk);
    return s;
  }

  plat::TestRoot root_;
  StorageConfig storage_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace quorbis::eqdm::testing
