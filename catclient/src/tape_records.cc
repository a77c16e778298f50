#include "tape_records.h"

#include <cstring>
#include <string>

#include "context.h"
#include "engine_turn.h"
#include "outside.h"
#include "plat/process.h"
#include "recstub.h"

namespace catclient {

namespace {

constexpr const char* kPruningProgram = "PURGECAT.EXE";
constexpr const char* kDatabaseSection = "Database";
constexpr const char* kDelayPruningKey = "EnableDelayPruning";

// The key of field 33: name, identifier A, identifier B.
struct __attribute__((packed)) TapeIdentity {
  char name[kTapeNameSize];
  std::uint16_t id_a;
  std::uint16_t id_b;
};
// 24 bytes of name and two 2-byte identifiers; padding would change the key handed to d_keyfind.
static_assert(sizeof(TapeIdentity) == 28, "the identity key is 28 bytes");

}  // namespace

std::int16_t FindTape(std::uint32_t db, const char* name, std::uint16_t id_a, std::uint16_t id_b,
                      VXDBTapeRecord* out) {
  TapeIdentity key{};
  CopyName(key.name, name);
  key.id_a = id_a;
  key.id_b = id_b;
  std::int16_t st = d_keyfind(kTapeIdentityKey, &key, db);
  if (st != 0) return st;
  return d_recread(kTapeRecord, out, db);
}

std::int16_t CreateTape(std::uint32_t db, VXDBTapeRecord* tape) {
  HeldMutex tape_id(Ctx().tape_id.get());
  if (!tape_id.held()) return kNotDone;  // the record was not created
  std::uint16_t highest = 0;
  std::int16_t st = d_keylast(kTapeNumberKey, db);
  if (st == 0) st = d_keyread(kTapeNumberKey, &highest, db);
  if (st == 2) {
    highest = 0;  // the first tape
  } else if (st != 0) {
    return st;
  }
  if (highest == 0xFFFF) return -1;  // no number left: never wrap to a used one
  tape->tape_number = static_cast<std::uint16_t>(highest + 1);
  return CreateRecord(kTapeRecord, tape, db);
}

void StartPruning() {
  if (ReadSettingDword(nullptr, kDatabaseSection, kDelayPruningKey, 0) != 0) return;
  std::string dir = LibraryDirectory();  // of this library
  std::string program = dir.empty() ? kPruningProgram : dir + "/" + kPruningProgram;
  if (plat::StartDetachedProcess(program) != plat::kSuccess) {
    char text[256];
    // Fetched right after the failed start, before another call can replace the last error.
    VXDBGetLastErrorText(text, sizeof text);
    LogEvent(kEventFailure, program, text);
  }
}

}  // namespace catclient
