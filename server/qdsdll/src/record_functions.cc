#include "record_functions.h"

#include "vxem_status.h"

namespace qdsdll {

std::int16_t PurgeCatUp(VxemSession&, ModuleCall&) { return kNotSupported; }
std::int16_t PurgeCatSession(VxemSession&, ModuleCall&) { return kNotSupported; }
std::int16_t DetailList(VxemSession&, ModuleCall&) { return kNotSupported; }
std::int16_t DiskSpace(VxemSession&, ModuleCall&) { return kNotSupported; }
std::int16_t JobRecList(VxemSession&, ModuleCall&) { return kNotSupported; }
std::int16_t TapeRecList(VxemSession&, ModuleCall&) { return kNotSupported; }
std::int16_t SessRecList(VxemSession&, ModuleCall&) { return kNotSupported; }
std::int16_t FileByTapeView(VxemSession&, ModuleCall&) { return kNotSupported; }

}  // namespace qdsdll
