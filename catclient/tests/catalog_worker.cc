// A process of the backup product for the catalog client's tests, linked
// against libcatclient.so:
//   catalog_worker register PROCESS COUNT   registers COUNT tapes whose names
//                                           overlap with other processes',
//                                           and says how many calls timed out
//   catalog_worker hold-engine              holds TapeEngineMutex, says
//                                           "holding", then waits to be killed
//   catalog_worker erase NAME               erases tape NAME (identifiers 1, 1)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "callhub.h"
#include "catclient.h"
#include "plat/clock.h"
#include "plat/named_mutex.h"
#include "plat/platform.h"
#include "recstub.h"

namespace {

// Fills a fixed text field: NUL-filled, the text cut to the field.
template <std::size_t N>
void Fill(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size() < N ? text.size() : N);
}


VXDBTapeRegistration Tape(const std::string& name) {
  VXDBTapeRegistration t{};
  Fill(t.name, name.c_str());
  t.id_a = 1;
  t.id_b = 1;
  t.time1 = 1000000000;
  return t;
}

}  // namespace

// The name of tape `k` of process `process`: neighbouring processes share
// half their names.
std::string OverlappingName(int process, int k) { return "TAPE" + std::to_string((process * 100 + k) % 1000); }

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string command = argv[1];
  if (command == "register" && argc == 4) {
    int process = std::atoi(argv[2]), count = std::atoi(argv[3]);
    int failures = 0, skipped = 0;
    for (int k = 0; k < count; ++k) {
      VXDBTapeRegistration t = Tape(OverlappingName(process, k));
      // A call that waited out the lock's 10 s did nothing and says so.
      const std::int16_t st = VXDBRegisterTape(&t);
      if (st == -1) {
        ++skipped;
      } else if (st != 0) {
        ++failures;
      }
    }
    std::printf("skipped %d\n", skipped);
    return failures ? 1 : 0;
  }
  if (command == "hold-engine") {
    std::unique_ptr<plat::NamedMutex> engine;
    if (plat::NamedMutex::Open(plat::Platform::Default(), "TapeEngineMutex", &engine) != 0) return 1;
    if (engine->Wait(10000) != plat::kWaitObject0) return 1;
    std::printf("holding\n");
    std::fflush(stdout);
    for (;;) pause();
  }
  if (command == "erase" && argc == 3) {
    VXDBTapeRegistration t{};
    Fill(t.previous_name, argv[2]);
    t.previous_id_a = 1;
    t.previous_id_b = 1;
    return VXDBEraseTape(&t) == 0 ? 0 : 1;
  }
  return 2;
}
