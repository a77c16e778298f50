// The catalog module's pruning, detail, disk-space and record-list
// functions. Until each is built it answers kNotSupported.
#pragma once

#include <cstdint>

#include "module_call.h"

namespace qdsdll {

class VxemSession;

std::int16_t PurgeCatUp(VxemSession& session, ModuleCall& call);       // 1
std::int16_t PurgeCatSession(VxemSession& session, ModuleCall& call);  // 2
std::int16_t DetailList(VxemSession& session, ModuleCall& call);       // 4
std::int16_t DiskSpace(VxemSession& session, ModuleCall& call);        // 5
std::int16_t JobRecList(VxemSession& session, ModuleCall& call);       // 12
std::int16_t TapeRecList(VxemSession& session, ModuleCall& call);      // 13
std::int16_t SessRecList(VxemSession& session, ModuleCall& call);      // 14
std::int16_t FileByTapeView(VxemSession& session, ModuleCall& call);   // 15

}  // namespace qdsdll
