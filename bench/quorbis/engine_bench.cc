// The engine's write path, its writers at once, its readers at once and its
// memory, each against anchors measured in the same run: SQLite used
// directly in this process, and PostgreSQL over its unix socket (a private
// cluster of Debian's postgresql-15, skipped with a message where it is not
// installed). The engine runs in this process as the server runs it, one
// EngineSession per client, so what is measured is the engine and its
// storage, not the pipe.
//
// The same through the real server (BM_Server...): 64 client processes'
// lookup + read pairs against 64 PostgreSQL connections' lookups, the
// server's resident memory with them and after they leave, and 8 writer
// processes' autocommit inserts against one writer's.
//
// Goals: 100,000 inserts in one transaction at least 0.3 times SQLite's rate
// and 1.5 times PostgreSQL's; 8 autocommit writers of 300 inserts at least 3
// times faster than one writer of 2,400, the worst insert under 10 ms; 64
// clients' lookup + read pairs at least 0.8 times PostgreSQL's rate; 64
// sessions doing lookups under 64 MB resident, and within twice the idle
// size once they have gone.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_server.h"
#include "engine.h"
#include "engine_session.h"
#include "object_record.h"
#include "plat/child_process.h"
#include "recstub.h"
#include "pg_cluster.h"
#include "plat/clock.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quorbis::eqdm::Engine;
using quorbis::eqdm::EngineSession;

// These three must agree with the schema text that EngineRoot writes: record type 10000 of 44
// bytes, with field 2 as its unique key.
constexpr uint16_t kItem = 10000;
constexpr uint32_t kItemKey = 2;
constexpr size_t kItemSize = 44;
constexpr uint32_t kBulk = 100000;
// 8 writers of 300 inserts make 2,400, the same number the lone writer does, so the two times
// compare directly.
constexpr int kWriters = 8;
constexpr int kPerWriter = 300;
constexpr int kReaders = 64;
constexpr uint32_t kLookupRecords = 100000;
constexpr int kPairsPerReader = 2000;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The key's four bytes go first in host order, the same bytes the readers build as their probe.
// The 16 characters of text land at bytes 8 to 23 without a terminator, and the rest of the 44
// bytes stays zero, so the record must be handled by length and not as a C string.
std::string Record(uint32_t key) {
  std::string r(kItemSize, '\0');
  std::memcpy(r.data(), &key, sizeof key);
  std::memcpy(r.data() + 8, "benchmark record", 16);
  return r;
}

// A fresh directory with one database "bitems": one record type with a
// unique 32-bit key, as the object store has it.
class EngineRoot {
 public:
  // Whatever an earlier run left under this name is deleted first, so two live roots must not
  // share a name. A failed Create leaves engine() null and its reason in error(), which the
  // benchmarks check before opening a session.
  explicit EngineRoot(const std::string& name)
      : dir_(std::string(VAULTRIX_BINARY_DIR) + "/bench-cache/engine/" + name) {
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "/schemas");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before Engine::Create is given the directory.
    std::ofstream(dir_ + "/schemas/bitems.schema")
        << "database bitems\nrecord 10000 item 44\nfield 2 item_key 10000 0 ulong key unique\n";
    engine_ = Engine::Create(dir_ + "/db", dir_ + "/schemas", plat::Clock::Default(), &error_);
  }
  // The engine goes before its directory is deleted. Sessions are built on a reference to the
  // engine, so they have to be gone by now: the benchmarks declare them after the root, and they
  // are destroyed first.
  ~EngineRoot() {
    engine_.reset();
    fs::remove_all(dir_);
  }
  Engine* engine() { return engine_.get(); }
  const std::string& dir() const { return dir_; }
  const std::string& error() const { return error_; }

 private:
  std::string dir_;
  std::string error_;
  std::unique_ptr<Engine> engine_;
};

// PostgreSQL: a database of the cluster with the same table, or why not.
class Pg {
 public:
  // A null cluster_ is what marks the anchor as unavailable. The benchmarks then print error() and
  // go on without the PostgreSQL counters, so a machine without it still gets the other figures.
  Pg() {
    cluster_ = quorbis_test::PgCluster::Get(&error_);
    if (!cluster_) {
      error_ = "PostgreSQL anchor skipped: " + error_;
      return;
    }
    conninfo_ = cluster_->Conninfo(cluster_->NewDatabase("bench"));
  }
  bool ok() const { return cluster_ != nullptr; }
  const std::string& error() const { return error_; }

  // A connection with the table made afresh when `fresh`.
  PGconn* Connect(bool fresh = false) {
    // PQconnectdb hands back an object even when the connection failed, so that one has to be
    // finished too. A good connection belongs to the caller, who ends it with PQfinish.
    PGconn* c = PQconnectdb(conninfo_.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
      PQfinish(c);
      return nullptr;
    }
    // The table must be made before the statements below are prepared, since PostgreSQL resolves
    // table names when it prepares. Without `fresh` the table has to exist already.
    if (fresh) {
      Exec(c, "DROP TABLE IF EXISTS items");
      Exec(c, "CREATE TABLE items(id bigserial PRIMARY KEY, k bigint NOT NULL UNIQUE, data bytea NOT NULL)");
    }
    // Prepared statements belong to one connection, so every connection prepares its own "ins" and
    // "get".
    PGresult* r = PQprepare(c, "ins", "INSERT INTO items(k, data) VALUES($1::bigint, $2::bytea)", 2, nullptr);
    PQclear(r);
    r = PQprepare(c, "get", "SELECT data FROM items WHERE k = $1::bigint", 1, nullptr);
    PQclear(r);
    return c;
  }
  // `n` connections, the first with the table made afresh when `fresh`;
  // none when one cannot be had.
  std::vector<PGconn*> Connections(int n, bool fresh = false) {
    // Connections are opened one after another, so the table made by the first is there when the
    // second prepares against it. On a failure those already open are closed and the empty result
    // tells the caller.
    std::vector<PGconn*> conns;
    for (int i = 0; i < n; ++i) {
      PGconn* c = Connect(fresh && i == 0);
      if (!c) {
        for (PGconn* d : conns) PQfinish(d);
        return {};
      }
      conns.push_back(c);
    }
    return conns;
  }
  // A fresh table of the records of keys first ... first + count - 1,
  // loaded in one transaction and analysed, as the lookups find it.
  bool Load(uint32_t first, uint32_t count) {
    // Load(1, 20000) leaves keys 1 to 20000. After a failed insert the chain of `ok` skips the
    // COMMIT, and closing the connection makes the server roll back what was sent. ANALYZE comes
    // after the commit so that the planner has statistics for the loaded table.
    PGconn* c = Connect(true);
    if (!c) return false;
    bool ok = Exec(c, "BEGIN");
    for (uint32_t k = first; ok && k < first + count; ++k) ok = Insert(c, k);
    ok = ok && Exec(c, "COMMIT") && Exec(c, "ANALYZE items");
    PQfinish(c);
    return ok;
  }
  static bool Exec(PGconn* c, const char* sql) {
    PGresult* r = PQexec(c, sql);
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    return ok;
  }
  // The key travels as text and the record as binary (format 1), for which the length is needed:
  // the record holds zero bytes, and a text parameter would end at the first of them. The length
  // of 0 for the key is ignored by libpq, as it is for any text parameter.
  static bool Insert(PGconn* c, uint32_t key) {
    std::string k = std::to_string(key);
    std::string data = Record(key);
    const char* values[2] = {k.c_str(), data.data()};
    int lengths[2] = {0, static_cast<int>(data.size())};
    int formats[2] = {0, 1};
    PGresult* r = PQexecPrepared(c, "ins", 2, values, lengths, formats, 0);
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    return ok;
  }
  // The final 1 asks for the result in binary, so the bytea comes back as raw bytes without
  // conversion to text. A key that is not found counts as a failure, so callers must ask for
  // loaded keys.
  static bool Get(PGconn* c, uint32_t key) {
    std::string k = std::to_string(key);
    const char* values[1] = {k.c_str()};
    PGresult* r = PQexecPrepared(c, "get", 1, values, nullptr, nullptr, 1);
    bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
    PQclear(r);
    return ok;
  }

 private:
  quorbis_test::PgCluster* cluster_ = nullptr;
  std::string conninfo_;
  std::string error_;
};

// Made on the first call and shared by the benchmarks after that. They call it after timing the
// engine, so the work of getting the cluster stays out of the engine's figures.
Pg& ThePg() {
  static Pg pg;
  return pg;
}

// SQLite used directly: the same table, WAL, every commit synced.
class DirectSqlite {
 public:
  explicit DirectSqlite(const std::string& path) {
    fs::remove(path);
    sqlite3_open(path.c_str(), &db_);
    sqlite3_exec(db_,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                 "CREATE TABLE items(id INTEGER PRIMARY KEY, k INTEGER NOT NULL UNIQUE, data BLOB NOT NULL)",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db_, "INSERT INTO items(k, data) VALUES(?1, ?2)", -1, &insert_, nullptr);
  }
  // The statement goes first: sqlite3_close refuses to close a connection that still has
  // unfinalized statements.
  ~DirectSqlite() {
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }
  bool Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  bool Insert(uint32_t key) {
    std::string data = Record(key);
    // A statement that has been stepped must be reset before it takes new bindings. The reset
    // happens at the start of the next insert, so the result of the step below can be returned
    // directly.
    sqlite3_reset(insert_);
    sqlite3_bind_int64(insert_, 1, key);
    // SQLITE_TRANSIENT makes SQLite copy the bytes. The binding outlives this call, while `data`
    // does not.
    sqlite3_bind_blob(insert_, 2, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    return sqlite3_step(insert_) == SQLITE_DONE;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

// Each store is timed from the start of its transaction to the end of its commit, so the cost of
// making the records durable is spread over the 100,000 inserts. Opening, creating tables and
// connecting lie outside the timed spans.
void BM_InsertsInOneTransaction(benchmark::State& state) {
  for (auto _ : state) {
    EngineRoot root("bulk");
    if (!root.engine()) return state.SkipWithError(root.error().c_str());
    // The engine.
    Clock::duration engine_time{};
    {
      // This inner scope ends the engine's session before SQLite is measured.
      EngineSession session(*root.engine(), nullptr);
      uint16_t db = 0;
      if (session.Open("bitems", "s", &db) != 0) return state.SkipWithError("open failed");
      auto t0 = Clock::now();
      bool ok = session.TrBegin("bulk") == 0;
      // The first failing insert ends the loop, and TrEnd is then skipped, so a partial load is
      // reported as an error and not as a rate.
      for (uint32_t i = 0; ok && i < kBulk; ++i) ok = session.FillNew(db, kItem, Record(i)) == 0;
      ok = ok && session.TrEnd() == 0;
      engine_time = Clock::now() - t0;
      if (!ok) return state.SkipWithError("an engine insert failed");
    }
    // SQLite in this process.
    Clock::duration sqlite_time{};
    {
      // The file lies in the engine root's own directory, so both stores write to the same place
      // and the root's destructor removes it.
      DirectSqlite direct(root.dir() + "/direct.db");
      auto t0 = Clock::now();
      // IMMEDIATE takes the write lock here instead of at the first insert.
      bool ok = direct.Exec("BEGIN IMMEDIATE");
      for (uint32_t i = 0; ok && i < kBulk; ++i) ok = direct.Insert(i);
      ok = ok && direct.Exec("COMMIT");
      sqlite_time = Clock::now() - t0;
      if (!ok) return state.SkipWithError("a SQLite insert failed");
    }
    const double engine_rate = kBulk / Seconds(engine_time);
    state.counters["engine_rec_per_s"] = engine_rate;
    state.counters["sqlite_rec_per_s"] = kBulk / Seconds(sqlite_time);
    // For example, 0.5 s for the engine is 200,000 records per second and 0.25 s for SQLite is
    // 400,000, a ratio of 0.5, which meets the goal.
    state.counters["engine_over_sqlite"] = engine_rate / (kBulk / Seconds(sqlite_time));  // goal >= 0.3
    Pg& pg = ThePg();
    if (!pg.ok()) {
      std::fprintf(stderr, "%s\n", pg.error().c_str());
      // The engine and SQLite counters are already set, so they are still reported.
      continue;
    }
    PGconn* c = pg.Connect(true);
    if (!c) return state.SkipWithError("no PostgreSQL connection");
    auto t0 = Clock::now();
    bool ok = Pg::Exec(c, "BEGIN");
    for (uint32_t i = 0; ok && i < kBulk; ++i) ok = Pg::Insert(c, i);
    ok = ok && Pg::Exec(c, "COMMIT");
    const double pg_rate = kBulk / Seconds(Clock::now() - t0);
    PQfinish(c);
    if (!ok) return state.SkipWithError("a PostgreSQL insert failed");
    state.counters["pg_rec_per_s"] = pg_rate;
    state.counters["engine_over_pg"] = engine_rate / pg_rate;  // goal >= 1.5
  }
}
// One pass is enough because the body times itself. The counters are assigned, not added up, so
// further passes would report just the last one.
BENCHMARK(BM_InsertsInOneTransaction)->Iterations(1)->Unit(benchmark::kMillisecond);

// `writers` threads each doing `each` inserts by `insert(writer, i)`; the
// whole time, and the worst single insert.
struct Run {
  double seconds = 0;
  double worst_ms = 0;
  // One failed insert in any thread clears this, and the times are then not reported.
  bool ok = true;
};
// `writers` must be at least 1, since the largest element of an empty vector is dereferenced at
// the end. A failed insert is noted but does not stop its thread. The total includes starting and
// joining the threads.
Run Writers(int writers, int each, const std::function<bool(int, int)>& insert) {
  std::vector<std::thread> threads;
  // Sized before the threads start and written by thread w at index w alone, so it needs no lock;
  // it is read after the joins.
  std::vector<double> worst(writers, 0);
  std::atomic<bool> ok{true};
  auto t0 = Clock::now();
  for (int w = 0; w < writers; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; i < each; ++i) {
        auto a = Clock::now();
        if (!insert(w, i)) ok = false;
        worst[w] = std::max(worst[w], std::chrono::duration<double, std::milli>(Clock::now() - a).count());
      }
    });
  for (std::thread& t : threads) t.join();
  Run run;
  run.seconds = Seconds(Clock::now() - t0);
  run.worst_ms = *std::max_element(worst.begin(), worst.end());
  run.ok = ok;
  return run;
}

// No transaction is begun here, so each FillNew stands as its own commit. The speedup is the time
// of one writer over that of eight for the same 2,400 inserts: 2.4 s against 0.6 s gives 4.
void BM_EightAutocommitWriters(benchmark::State& state) {
  for (auto _ : state) {
    EngineRoot root("writers");
    if (!root.engine()) return state.SkipWithError(root.error().c_str());
    // One session per writer, so the threads have just the engine in common. Declared after
    // `root`, they are destroyed before the engine, on the early returns as well.
    std::vector<std::unique_ptr<EngineSession>> sessions;
    std::vector<uint16_t> dbs(kWriters);
    for (int w = 0; w < kWriters; ++w) {
      sessions.push_back(std::make_unique<EngineSession>(*root.engine(), nullptr));
      if (sessions.back()->Open("bitems", "s", &dbs[w]) != 0) return state.SkipWithError("open failed");
    }
    // The lone writer uses keys 0 to 2399 in the first session, while the other seven sessions are
    // open and idle.
    Run one = Writers(1, kWriters * kPerWriter, [&](int, int i) {
      return sessions[0]->FillNew(dbs[0], kItem, Record(static_cast<uint32_t>(i))) == 0;
    });
    // The key is unique, so these start clear of the first run's keys and each writer has its own
    // block of 300: writer 0 begins at 1000000, and writer 7 ends at 1000000 + 2100 + 299 =
    // 1002399.
    Run eight = Writers(kWriters, kPerWriter, [&](int w, int i) {
      return sessions[w]->FillNew(dbs[w], kItem, Record(static_cast<uint32_t>(1000000 + w * kPerWriter + i))) == 0;
    });
    if (!one.ok || !eight.ok) return state.SkipWithError("an engine insert failed");
    state.counters["one_writer_s"] = one.seconds;
    state.counters["eight_writers_s"] = eight.seconds;
    state.counters["eight_speedup"] = one.seconds / eight.seconds;  // goal >= 3
    state.counters["worst_insert_ms"] = eight.worst_ms;              // goal < 10
    Pg& pg = ThePg();
    if (!pg.ok()) {
      std::fprintf(stderr, "%s\n", pg.error().c_str());
      continue;
    }
    // The table is made afresh because the same key ranges are inserted again.
    std::vector<PGconn*> conns = pg.Connections(kWriters, true);
    if (conns.empty()) return state.SkipWithError("no PostgreSQL connection");
    Run pg_one = Writers(1, kWriters * kPerWriter, [&](int, int i) { return Pg::Insert(conns[0], i); });
    Run pg_eight =
        Writers(kWriters, kPerWriter, [&](int w, int i) { return Pg::Insert(conns[w], 1000000 + w * kPerWriter + i); });
    for (PGconn* c : conns) PQfinish(c);
    if (!pg_one.ok || !pg_eight.ok) return state.SkipWithError("a PostgreSQL insert failed");
    state.counters["pg_eight_speedup"] = pg_one.seconds / pg_eight.seconds;
    state.counters["pg_worst_insert_ms"] = pg_eight.worst_ms;
  }
}
BENCHMARK(BM_EightAutocommitWriters)->Iterations(1)->Unit(benchmark::kMillisecond);

// Resident memory of this process, in MB.
double ResidentMb() {
  // The second field is the resident size in pages; the first is read to get past it. 2,560 pages
  // of 4,096 bytes give 10 MB. If the file cannot be read the result is 0.
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_SixtyFourReaders(benchmark::State& state) {
  for (auto _ : state) {
    EngineRoot root("readers");
    if (!root.engine()) return state.SkipWithError(root.error().c_str());
    {
      // The loader is closed at the end of this scope, so its session is not part of the idle
      // size.
      EngineSession loader(*root.engine(), nullptr);
      uint16_t db = 0;
      bool ok = loader.Open("bitems", "s", &db) == 0 && loader.TrBegin("load") == 0;
      for (uint32_t i = 0; ok && i < kLookupRecords; ++i) ok = loader.FillNew(db, kItem, Record(i)) == 0;
      if (!ok || loader.TrEnd() != 0) return state.SkipWithError("loading failed");
    }
    // Gives the heap memory freed after loading back to the system; otherwise it would raise the
    // idle figure that the later sizes are compared with.
    malloc_trim(0);
    const double idle_mb = ResidentMb();
    std::atomic<double> peak_mb{0};
    std::atomic<bool> ok{true};
    std::atomic<int> ready{0};
    auto t0 = Clock::now();
    {
      std::vector<std::thread> threads;
      for (int r = 0; r < kReaders; ++r)
        threads.emplace_back([&, r] {
          // Built inside the thread, so each reader opens, uses and closes its own session.
          EngineSession session(*root.engine(), nullptr);
          uint16_t db = 0;
          // A reader that fails does not return early. It clears `ok`, which ends the lookup
          // loops, and still goes on to raise `ready`; if it left before that, the others would
          // wait for the count of 64 forever.
          if (session.Open("bitems", "r", &db) != 0) ok = false;
          // Seeding with the reader's number makes the keys the same in each run, and the
          // PostgreSQL readers below use the same seeds, so both stores look up the same sequence.
          std::mt19937 random(r);
          std::string value;
          for (int i = 0; i < kPairsPerReader && ok; ++i) {
            uint32_t key = random() % kLookupRecords;
            std::string probe(4, '\0');
            std::memcpy(probe.data(), &key, 4);
            // RecRead is given no key, so it depends on the KeyFind before it, and the two must
            // stay in this order on the same session.
            if (session.KeyFind(db, kItemKey, probe) != 0 || session.RecRead(db, kItem, &value) != 0) ok = false;
          }
          // Measured while every session is still open.
          if (++ready == kReaders) peak_mb = ResidentMb();
          while (ready < kReaders) std::this_thread::yield();
        });
      for (std::thread& t : threads) t.join();
    }
    const double seconds = Seconds(Clock::now() - t0);
    if (!ok) return state.SkipWithError("a lookup failed");
    // Read after the joins, when the readers' sessions have been destroyed.
    const double after_mb = ResidentMb();
    // 64 readers of 2,000 pairs make 128,000; in 0.5 s that is 256,000 pairs per second. The time
    // includes starting the threads and opening the sessions.
    const double rate = kReaders * kPairsPerReader / seconds;
    state.counters["engine_pairs_per_s"] = rate;
    state.counters["idle_mb"] = idle_mb;
    state.counters["sixty_four_sessions_mb"] = peak_mb.load();  // goal < 64 (over idle)
    state.counters["after_over_idle"] = after_mb / idle_mb;     // goal <= 2
    Pg& pg = ThePg();
    if (!pg.ok()) {
      std::fprintf(stderr, "%s\n", pg.error().c_str());
      continue;
    }
    if (!pg.Load(0, kLookupRecords)) return state.SkipWithError("loading PostgreSQL failed");
    // Not `fresh`, which would drop the table that was just loaded.
    std::vector<PGconn*> conns = pg.Connections(kReaders);
    if (conns.empty()) return state.SkipWithError("no PostgreSQL connection");
    auto p0 = Clock::now();
    {
      std::vector<std::thread> threads;
      for (int r = 0; r < kReaders; ++r)
        threads.emplace_back([&, r] {
          std::mt19937 random(r);
          for (int i = 0; i < kPairsPerReader && ok; ++i)
            if (!Pg::Get(conns[r], random() % kLookupRecords)) ok = false;
        });
      for (std::thread& t : threads) t.join();
    }
    const double pg_rate = kReaders * kPairsPerReader / Seconds(Clock::now() - p0);
    for (PGconn* c : conns) PQfinish(c);
    if (!ok) return state.SkipWithError("a PostgreSQL lookup failed");
    state.counters["pg_pairs_per_s"] = pg_rate;
    state.counters["engine_over_pg"] = rate / pg_rate;  // goal >= 0.8
  }
}
BENCHMARK(BM_SixtyFourReaders)->Iterations(1)->Unit(benchmark::kMillisecond);


// ---- Through the server.

constexpr const char* kServer = "QLOAD";
constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench";
constexpr uint32_t kServerRecords = 20000;
constexpr int kSeconds = 3;

// A line such as "VmRSS:   65536 kB" loses its six-character label; stod skips the blanks and
// stops at the unit, and 65536 / 1024 gives 64 MB. A process that is gone, or has no such line,
// gives 0.
double ResidentMbOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// quorbisd on a fresh root with the catalog's schemas, vxobject holding
// heads of keys 1 ... kServerRecords.
class ServerPeer {
 public:
  // The steps build on each other: an empty root, the environment, the settings, the user, the
  // server, then the records. The first failure leaves its reason in error_ and ends the setup, so
  // the benchmarks must look at error() before they use the server.
  ServerPeer() : root_(std::string(VAULTRIX_BINARY_DIR) + "/bench-cache/quorbis-load") {
    fs::remove_all(root_);
    fs::create_directories(root_);
    setenv("VAULTRIX_ROOT", root_.c_str(), 1);
    unsetenv("VAULTRIX_RUNTIME");
    if (!vxbench::WriteServerSettings(
            root_, {{"ServerName", kServer},
                    {"SchemaDirectory", std::string(VAULTRIX_SOURCE_DIR) + "/server/quorbisd/schemas"}})) {
      error_ = "cannot write the server's settings";
      return;
    }
    if (std::string why; !vxbench::AddAdministrator(root_, kUser, kPassword, &why)) {
      error_ = "cannot add the user: " + why;
      return;
    }
    if (!vxbench::StartServer(&server_, root_ + "/quorbisd.err", 30000)) {
      error_ = "quorbisd did not start";
      return;
    }
    int16_t session = 0;
    uint32_t db = 0;
    bool ok = s_login(kServer, kUser, kPassword, &session) == 0 && d_open("vxobject", "s", session, &db) == 0 &&
              d_trbegin("load", session) == 0;
    // Keys start at 1, and the PostgreSQL table for the comparison is loaded with the same range.
    for (uint32_t k = 1; ok && k <= kServerRecords; ++k) {
      quorbis_test::ObjectHead head = quorbis_test::MakeHead(k);
      ok = d_fillnew(quorbis_test::kObjectHead, head.data(), db) == 0;
    }
    ok = ok && d_trend(session) == 0;
    // A login that succeeded is undone even when opening or filling failed after it.
    if (session) {
      d_close(session);
      s_logout(session);
    }
    if (!ok) error_ = "cannot fill vxobject";
  }
  const std::string& error() const { return error_; }
  const std::string& root() const { return root_; }
  pid_t pid() const { return server_.pid(); }

  // `n` test clients `args...` (after the login), each with its own
  // numbered file; they run until they end or, with `stop_after_ms`, are
  // stopped then. `watch` runs every 100 ms meanwhile.
  bool Clients(int n, const std::function<std::vector<std::string>(int)>& args, int stop_after_ms,
               const std::function<void()>& watch = {}) {
    // Held by pointer, so the growing vector moves the pointers and not the child objects.
    std::vector<std::unique_ptr<plat::ChildProcess>> children;
    for (int i = 0; i < n; ++i) {
      std::vector<std::string> argv{std::string(VAULTRIX_BINARY_DIR) + "/bin/quorbis_test_client"};
      std::vector<std::string> rest = args(i);
      argv.insert(argv.end(), rest.begin(), rest.end());
      plat::ChildOptions options;
      options.input_null = true;
      options.end_with_parent = true;
      children.push_back(std::make_unique<plat::ChildProcess>());
      if (!children.back()->Start(argv, options)) return false;
    }
    auto start = Clock::now();
    for (;;) {
      bool running = false;
      // running() stands on the left so that it is called for every child on each pass; the other
      // way round, the first running child would short-circuit the rest.
      for (auto& c : children) running = c->running() || running;
      if (!running) break;
      // Counted from when the last child was started and checked once per pass, so the stop can
      // come about 100 ms late. Clients stopped here have not ended by themselves, so their exit
      // codes are not judged.
      if (stop_after_ms > 0 && Clock::now() - start > std::chrono::milliseconds(stop_after_ms)) {
        for (auto& c : children) c->Stop(0);
        return true;
      }
      // Runs on the caller's thread between polls, so what it changes needs no lock.
      if (watch) watch();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (auto& c : children)
      if (c->exit_code() != 0) return false;
    return true;
  }

 private:
  std::string root_;
  std::string error_;
  plat::ChildProcess server_;
};

// One server for both server benchmarks, started by whichever runs first; records written by one
// remain for the other.
ServerPeer& TheServer() {
  static ServerPeer peer;
  return peer;
}

void BM_ServerSixtyFourClients(benchmark::State& state) {
  ServerPeer& peer = TheServer();
  if (!peer.error().empty()) return state.SkipWithError(peer.error().c_str());
  for (auto _ : state) {
    // Half a second without clients before the idle size is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double idle_mb = ResidentMbOf(peer.pid());
    double peak_mb = 0;
    const std::string base = peer.root() + "/pairs";
    auto t0 = Clock::now();
    // Each client gets a file of its own, named by its number, and the counts are read back from
    // these after the processes have ended. The stop time of 0 lets them run to their own end, so
    // a bad exit code makes this false.
    bool ok = peer.Clients(
        kReaders,
        [&](int i) {
          return std::vector<std::string>{"pairs", kServer, kUser, kPassword, std::to_string(kServerRecords),
                                          std::to_string(kSeconds), base + std::to_string(i)};
        },
        0, [&] { peak_mb = std::max(peak_mb, ResidentMbOf(peer.pid())); });
    const double seconds = Seconds(Clock::now() - t0);
    if (!ok) return state.SkipWithError("a client failed");
    // The counts are added up and divided by the 3 seconds each client ran: 600,000 pairs in all
    // give 200,000 per second. A file that cannot be read adds 0.
    double pairs = 0;
    for (int i = 0; i < kReaders; ++i) {
      std::ifstream in(base + std::to_string(i));
      double n = 0;
      in >> n;
      pairs += n;
    }
    // The clients have exited by now; this second gives the server time to let their sessions go
    // before its size is read again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const double after_mb = ResidentMbOf(peer.pid());
    // Each client counts its own kSeconds after its login, so the rate
    // leaves out the 64 processes' start.
    const double rate = pairs / kSeconds;
    state.counters["clients_wall_s"] = seconds;
    state.counters["server_pairs_per_s"] = rate;
    state.counters["server_idle_mb"] = idle_mb;
    state.counters["server_64_sessions_mb"] = peak_mb;     // goal < 64
    state.counters["server_after_over_idle"] = after_mb / idle_mb;  // goal <= 2
    Pg& pg = ThePg();
    if (!pg.ok()) {
      std::fprintf(stderr, "%s\n", pg.error().c_str());
      continue;
    }
    if (!pg.Load(1, kServerRecords)) return state.SkipWithError("loading PostgreSQL failed");
    std::vector<PGconn*> conns = pg.Connections(kReaders);
    if (conns.empty()) return state.SkipWithError("no PostgreSQL connection");
    std::atomic<double> pg_pairs{0};
    std::atomic<bool> pg_ok{true};
    auto p0 = Clock::now();
    {
      std::vector<std::thread> threads;
      for (int r = 0; r < kReaders; ++r)
        threads.emplace_back([&, r] {
          std::mt19937 random(r);
          double n = 0;
          // The readers share one start time and stop after kSeconds or as soon as a lookup fails
          // in any of them.
          while (Clock::now() - p0 < std::chrono::seconds(kSeconds) && pg_ok) {
            // The remainder is 0 to 19999, so adding 1 gives exactly the loaded keys, 1 to 20000.
            if (!Pg::Get(conns[r], 1 + random() % kServerRecords)) pg_ok = false;
            ++n;
          }
          pg_pairs = pg_pairs + n;
        });
      for (std::thread& t : threads) t.join();
    }
    const double pg_rate = pg_pairs / Seconds(Clock::now() - p0);
    for (PGconn* c : conns) PQfinish(c);
    if (!pg_ok) return state.SkipWithError("a PostgreSQL lookup failed");
    state.counters["pg_pairs_per_s"] = pg_rate;
    state.counters["server_over_pg"] = rate / pg_rate;  // goal >= 0.8
  }
}
BENCHMARK(BM_ServerSixtyFourClients)->Iterations(1)->Unit(benchmark::kMillisecond);

// Acknowledged inserts of writer processes in kSeconds: their number and
// the longest wait for one acknowledgement.
struct Acks {
  double count = 0;
  double worst_ms = 0;
};
// Each entry is a key and a time in milliseconds, and a wait is the gap between neighbouring
// times: 5, 8 and 20 give a count of 3 and a worst wait of 12. The first entry has no predecessor
// and adds no wait. A missing or empty file gives zeros, and an entry without its time ends the
// reading uncounted.
Acks ReadAcks(const std::string& file) {
  Acks a;
  std::ifstream in(file);
  double key = 0, ms = 0, last = -1;
  while (in >> key >> ms) {
    if (last >= 0) a.worst_ms = std::max(a.worst_ms, ms - last);
    last = ms;
    ++a.count;
  }
  return a;
}

void BM_ServerEightWriters(benchmark::State& state) {
  ServerPeer& peer = TheServer();
  if (!peer.error().empty()) return state.SkipWithError(peer.error().c_str());
  for (auto _ : state) {
    // Runs the writers for 3 seconds, then merges their files: the counts add up, while the worst
    // wait is the longest of any writer. The tag keeps the files of the two runs apart.
    auto run = [&](int writers, const std::string& tag) {
      Acks all;
      peer.Clients(
          writers,
          [&](int i) {
            // The last number differs for each writer of both runs: 10000000 for the lone one, and
            // 15000000, 25000000 and so on to 85000000 for the eight.
            return std::vector<std::string>{"write", kServer, kUser, kPassword, peer.root() + "/" + tag + std::to_string(i),
                                            std::to_string((i + 1) * 10000000 + (tag == "one" ? 0 : 5000000))};
          },
          kSeconds * 1000);
      for (int i = 0; i < writers; ++i) {
        Acks a = ReadAcks(peer.root() + "/" + tag + std::to_string(i));
        all.count += a.count;
        all.worst_ms = std::max(all.worst_ms, a.worst_ms);
      }
      return all;
    };
    Acks one = run(1, "one");
    Acks eight = run(kWriters, "eight");
    // Writers that achieved nothing show up here as a count of 0, which also must not reach the
    // division below.
    if (one.count == 0 || eight.count == 0) return state.SkipWithError("no insert was acknowledged");
    state.counters["server_one_writer_per_s"] = one.count / kSeconds;
    state.counters["server_eight_writers_per_s"] = eight.count / kSeconds;
    // Both runs last the same time, so the counts can be divided directly: 3,600 against 900 is a
    // speedup of 4.
    state.counters["server_eight_speedup"] = eight.count / one.count;  // goal >= 3
    state.counters["server_worst_insert_ms"] = eight.worst_ms;          // goal < 10
  }
}
BENCHMARK(BM_ServerEightWriters)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
