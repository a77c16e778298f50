// vxpurgecat: the catalog pruning program ("PURGECAT.EXE"). Deletes the
// backup sessions of erased tapes (tape records with an erase date) and
// the data records of those sessions, and logs what it removed.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "callhub.h"
#include "catalog_purge.h"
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

// Writes one line to both logs. The directory is made first because a file stream doesn't create
// it. The stream is a temporary, so the line is written out and the file closed before the next
// step. No result is checked here, so pruning goes on when the file can't be written.
void Log(const std::string& line) {
  plat::SyslogEventLog().Report("vxpurgecat", plat::EventType::kInformation, 0, 0, {line});
  const plat::Root& root = plat::Platform::Default().root();
  plat::CreateDirectories(root.dir + "/log", 0755);
  std::ofstream(root.dir + "/log/purgecat.log", std::ios::app) << line << "\n";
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
  // Opened only if the first open worked, so that st keeps the status of the open that failed.
  if (st == 0) st = d_open("vxtpsdat", "s", session, &data);
  int result = 0;
  if (st == 0) {
    // Kept apart from st, which the loop overwrites for each tape. The tapes returned by a failed
    // walk are still pruned, but the exit code reports failure.
    std::int16_t walk = 0;
    std::vector<std::uint16_t> erased = catalog_purge::ErasedTapes(tapes, &walk);
    if (walk != 0) {
      Log("pruning incomplete: the tape walk failed with status " + std::to_string(walk));
      result = vxtool::kExitFailure;
    }
    // A tape that fails doesn't stop the ones after it; result remembers the failure.
    for (std::uint16_t tape : erased) {
      catalog_purge::Removed removed;
      st = catalog_purge::PurgeTape(session, tapes, data, tape, &removed);
      // An erased tape with nothing left to remove gets no line. A tape with two sessions and two
      // items in all gives "tape 2: removed 2 sessions and 2 data records".
      if (removed.sessions || removed.data_records || st != 0) {
        Log("tape " + std::to_string(tape) + ": removed " + std::to_string(removed.sessions) + " sessions and " +
            std::to_string(removed.data_records) + " data records" +
            (st != 0 ? ", then failed with status " + std::to_string(st) : ""));
      }
      if (st != 0) result = vxtool::kExitFailure;
    }
    if (st == 0) st = walk;
  } else {
    Log("pruning failed: cannot open the catalog (status " + std::to_string(st) + ")");
    result = vxtool::kExitFailure;
  }
  // Pruning and a failed open both end up here, so the login is given back either way, after the
  // databases are closed.
  d_close(session);
  s_logout(session);
  if (result) std::fprintf(stderr, "vxpurgecat: pruning failed (status %d)\n", st);
  Log("pruning done");
  return result;
}
