/*
 * Copies every database of a catalog between SQLite files and PostgreSQL, one transaction for
 * each, and accepts a copy only after counting it. CopyStorage first shuts out a running server by
 * taking its pipe and then the PostgreSQL lock, and only after that opens a source and a target
 * engine. For each database CopyOne refuses a target that is not empty, moves records, keys, links
 * and slot marks in that order, and tallies the first three. That tally must equal fresh counts of
 * both sides; the first failure ends the run.
 */
#include "copy_storage.h"

#include <cstdint>
#include <memory>

#include "engine.h"
#include "plat/clock.h"
#include "plat/pipe.h"
#include "status.h"
#include "storage.h"

namespace quorbis {
namespace {

using eqdm::KeyEntry;
using eqdm::kOk;
using eqdm::Storage;

constexpr int kFiles = 256;  // record files an address can name

struct Counts {
  uint64_t records = 0, keys = 0, links = 0;
  // Defaulted, so a field added here joins the final comparison by itself, but Count, Text and
  // CopyOne must each be extended by hand.
  bool operator==(const Counts&) const = default;
};

std::string Text(const Counts& c) {
  return std::to_string(c.records) + " records, " + std::to_string(c.keys) + " key entries, " +
         std::to_string(c.links) + " set links";
}

// Counts what `s` holds; false when it cannot be read.
bool Count(Storage& s, Counts* c) {
  return s.ScanRecords([&](uint32_t, uint16_t, const std::string&) { return ++c->records, true; }) == kOk &&
         s.ScanKeys([&](uint32_t, const KeyEntry&) { return ++c->keys, true; }) == kOk &&
         s.ScanLinks([&](uint16_t, uint32_t, uint32_t) { return ++c->links, true; }) == kOk;
}

bool Empty(Storage& s) {
  bool empty = true;
  // Returning false asks the scan to stop at its first item. A scan that fails also makes Empty
  // false, so an unreadable target is refused just like a filled one.
  auto none = [&](auto&&...) { return empty = false; };
  return s.ScanRecords(none) == kOk && s.ScanKeys(none) == kOk && s.ScanLinks(none) == kOk && empty;
}

// Copies one database from `from` into `to` in one transaction.
bool CopyOne(const std::string& name, Storage& from, Storage& to, std::FILE* progress, Counts* copied,
             std::string* error) {
  uint64_t bytes = 0, total = 0;
  from.Size(&bytes, &total);
  if (!Empty(to)) {
    *error = name + ": the target holds records, keys or links of it already; copy only into an empty storage";
    return false;
  }
  if (to.Begin() != kOk) {
    *error = name + ": cannot start writing the target";
    return false;
  }
  // `ok` follows writes to the target and `rc` reads from the source; they are kept apart so that
  // the error below names the side that failed.
  bool ok = true;
  uint64_t next_report = total / 10;
  int16_t rc = from.ScanRecords([&](uint32_t address, uint16_t type, const std::string& data) {
    ok = to.InsertRecord(address, type, data) == kOk;
    // With a total of 5000, a line appears at 500, 1000 and so on up to 5000. Below 1000 none
    // appears, nor when Size leaves the total at 0.
    if (ok && ++copied->records >= next_report && total >= 1000) {
      std::fprintf(progress, "%s: %llu of %llu records\n", name.c_str(),
                   static_cast<unsigned long long>(copied->records), static_cast<unsigned long long>(total));
      next_report += total / 10;
    }
    return ok;
  });
  if (ok && rc == kOk) {
    rc = from.ScanKeys([&](uint32_t field, const KeyEntry& e) {
      ok = to.InsertKey(field, e.key, e.address) == kOk;
      ++copied->keys;
      return ok;
    });
  }
  if (ok && rc == kOk) {
    // In (set, owner, position) order: appending keeps each chain's order.
    rc = from.ScanLinks([&](uint16_t set, uint32_t owner, uint32_t member) {
      ok = to.Connect(set, owner, member) == kOk;
      ++copied->links;
      return ok;
    });
  }
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never reach 256.
  for (int file = 0; ok && rc == kOk && file < kFiles; ++file) {
    uint32_t slot = 0;
    rc = from.HighestSlot(static_cast<uint8_t>(file), &slot);
    if (rc == kOk && slot > 0) ok = to.MarkSlot(static_cast<uint8_t>(file), slot) == kOk;
  }
  if (!ok || rc != kOk) {
    to.Rollback();
    *error = name + (ok ? ": cannot read the source" : ": cannot write the target");
    return false;
  }
  if (to.Commit() != kOk || to.WaitDurable() != kOk) {
    *error = name + ": the target did not take the copy";
    return false;
  }
  return true;
}

}  // namespace

bool CopyStorage(const plat::Root& root, const ServerSettings& settings, const std::string& conninfo,
                 CopyDirection direction, std::FILE* progress, std::string* report, std::string* error) {
  if (!eqdm::CheckPostgresConninfo(conninfo, error)) return false;
  // Holding the server's pipe: a running server refuses it, and none
  // starts while the copy runs. The advisory lock does the same for a
  // server on the PostgreSQL database.
  plat::PipeServer guard;
  if (guard.Create(root, settings.server_name, 1, 0600) != plat::kSuccess) {
    *error = "the server " + settings.server_name + " is running (or its pipe cannot be made): stop it first";
    return false;
  }
  // `guard` and `lock` are declared before the engines and so are destroyed after them: on each
  // return path both are held until the engines are gone.
  std::unique_ptr<eqdm::StorageLock> lock = eqdm::LockPostgresStorage(conninfo, error);
  if (!lock) return false;
  const eqdm::StorageConfig sqlite, postgres = eqdm::StorageFromConnection(conninfo);
  const bool to_postgres = direction == CopyDirection::kToPostgres;
  plat::Clock& clock = plat::Clock::Default();
  auto source = eqdm::Engine::Create(settings.db_dir, settings.schema_dir, clock, error, false,
                                     to_postgres ? sqlite : postgres);
  if (!source) return false;
  auto target = eqdm::Engine::Create(settings.db_dir, settings.schema_dir, clock, error, false,
                                     to_postgres ? postgres : sqlite);
  if (!target) return false;
  report->clear();
  // A failure returns at once, but databases finished earlier stay committed in the target. A
  // second run then stops at the first of them that holds anything.
  for (const std::string& name : source->Names()) {
    std::unique_ptr<Storage> from = source->Find(name)->ConnectReader(error);
    if (!from) return false;
    // The lookup is not checked for null: it relies on both engines having been created from the
    // same schema directory.
    std::unique_ptr<Storage> to = target->Find(name)->Connect(error);
    if (!to) return false;
    Counts copied, before, after;
    if (!CopyOne(name, *from, *to, progress, &copied, error)) return false;
    // Both sides counted afresh: the source's snapshot and what the
    // target now holds.
    std::unique_ptr<Storage> check = target->Find(name)->ConnectReader(error);
    if (!check || !Count(*from, &before) || !Count(*check, &after)) {
      // ConnectReader may have set its own error, which is kept; Count sets none, so its failure
      // gets this text.
      if (error->empty()) *error = name + ": cannot count the copy";
      return false;
    }
    if (!(before == copied && after == before)) {
      *error = name + ": the counts differ: the source holds " + Text(before) + ", the copy " + Text(after);
      return false;
    }
    *report += name + ": " + Text(after) + " copied, the counts match\n";
    std::fprintf(progress, "%s: done\n", name.c_str());
  }
  return true;
}

}  // namespace quorbis
