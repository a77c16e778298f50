// vxpurgecat: the catalog pruning program ("PURGECAT.EXE"). Deletes the
// backup sessions of erased tapes (tape records with an erase date) and
// the data records of those sessions, and logs what it removed.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "callhub.h"
#include "catclient.h"
#include "plat/eventlog.h"
#include "plat/file.h"
#include "plat/platform.h"
#include "recstub.h"
#include "tool_support.h"

namespace {

constexpr const char* kOverview =
    "usage: vxpurgecat\n"
    "Deletes from the catalog the backup sessions of erased tapes and the data\n"
    "records of those sessions, logging to syslog and to <root>/log/purgecat.log\n"
    "what it removed. The catalog client starts it after a tape is erased or\n"
    "formatted. Exits 1 when the catalog cannot be reached.\n";

constexpr std::int16_t kTapeRecord = 10000;
constexpr std::int16_t kSessionRecord = 10001;
constexpr std::int32_t kTapeNumberKey = 32;
constexpr std::int32_t kSessionTapeKey = 1020;
constexpr std::int32_t kSessionPathKey = 13;  // session number, path (vxtpsdat)

void Log(const std::string& line) {
  plat::SyslogEventLog().Report("vxpurgecat", plat::EventType::kInformation, 0, 0, {line});
  const plat::Root& root = plat::Platform::Default().root();
  plat::CreateDirectories(root.dir + "/log", 0755);
  std::ofstream(root.dir + "/log/purgecat.log", std::ios::app) << line << "\n";
}

// The numbers of the tapes that carry an erase date.
std::vector<std::uint16_t> ErasedTapes(std::uint32_t tapes) {
  std::vector<std::uint16_t> erased;
  for (std::int16_t st = d_keyfrst(kTapeNumberKey, tapes); st == 0; st = d_keynext(kTapeNumberKey, tapes)) {
    VXDBTapeRecord tape{};
    if (d_recread(kTapeRecord, &tape, tapes) == 0 && tape.erase_date != 0) erased.push_back(tape.tape_number);
  }
  return erased;
}

struct Removed {
  int sessions = 0;
  int data_records = 0;
};

// Deletes the sessions of `tape` with their data records.
std::int16_t PurgeTape(std::uint32_t tapes, std::uint32_t data, std::uint16_t tape, Removed* removed) {
  std::int16_t st;
  while ((st = d_keyfind(kSessionTapeKey, &tape, tapes)) == 0) {
    std::uint8_t session[56] = {};
    if ((st = d_recread(kSessionRecord, session, tapes)) != 0) return st;
    const std::uint16_t number[2] = {static_cast<std::uint16_t>(session[0] | session[1] << 8), 0};
    while ((st = d_pkeyfind(kSessionPathKey, 1, 2, number, data)) == 0) {
      if ((st = d_disdel(data)) != 0) return st;
      ++removed->data_records;
    }
    if (st != 2) return st;
    // The session record is current again once found anew.
    if ((st = d_keyfind(kSessionTapeKey, &tape, tapes)) != 0) return st;
    if ((st = d_disdel(tapes)) != 0) return st;
    ++removed->sessions;
  }
  return st == 2 ? 0 : st;
}

}  // namespace

int main(int argc, char** argv) {
  vxtool::Cli cli("vxpurgecat", kOverview);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (cli.Help(args)) return 0;
  if (!args.empty()) cli.Usage("it takes no arguments");

  std::int16_t session = 0;
  if (std::int16_t st = VXDBLogin(&session); st != 0) {
    Log("pruning failed: login status " + std::to_string(st));
    cli.Fail("cannot log in to the catalog (status " + std::to_string(st) + ")");
  }
  std::uint32_t tapes = 0, data = 0;
  std::int16_t st = d_open("vxtape", "s", session, &tapes);
  if (st == 0) st = d_open("vxtpsdat", "s", session, &data);
  int result = 0;
  if (st == 0) {
    for (std::uint16_t tape : ErasedTapes(tapes)) {
      Removed removed;
      st = PurgeTape(tapes, data, tape, &removed);
      if (removed.sessions || removed.data_records || st != 0) {
        Log("tape " + std::to_string(tape) + ": removed " + std::to_string(removed.sessions) + " sessions and " +
            std::to_string(removed.data_records) + " data records" +
            (st != 0 ? ", then failed with status " + std::to_string(st) : ""));
      }
      if (st != 0) result = vxtool::kExitFailure;
    }
  } else {
    Log("pruning failed: cannot open the catalog (status " + std::to_string(st) + ")");
    result = vxtool::kExitFailure;
  }
  d_close(session);
  s_logout(session);
  if (result) std::fprintf(stderr, "vxpurgecat: pruning failed (status %d)\n", st);
  Log("pruning done");
  return result;
}
