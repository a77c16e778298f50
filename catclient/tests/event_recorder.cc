// A logging library for tests, mapped to "VXLOG.DLL": appends each event as
// "code|module|text" to <root>/vxlog-events.txt.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "vxlog.h"

extern "C" {

void VxlogEvent(const char*, uint32_t, uint32_t, uint32_t code, const char* module, const char* text) {
  const char* root = std::getenv("VAULTRIX_ROOT");
  std::ofstream(std::string(root ? root : ".") + "/vxlog-events.txt", std::ios::app)
      << code << "|" << (module ? module : "") << "|" << (text ? text : "") << "\n";
}

const char* VxlogProcName(int ordinal) { return ordinal == VXLOG_ORDINAL_EVENT ? "VxlogEvent" : nullptr; }

}  // extern "C"
