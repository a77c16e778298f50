#include "function_table.h"

#include "list_functions.h"
#include "record_functions.h"

namespace qdsdll {
namespace {

// Indexed by function number; 0 has no function.
constexpr ModuleFunction kFunctions[kLastFunction + 1] = {
    nullptr,
    PurgeCatUp,            // 1
    PurgeCatSession,       // 2
    DataList,              // 3
    DetailList,            // 4
    DiskSpace,             // 5
    VersionHistory,        // 6
    VolumeVersionHistory,  // 7
    ServerList,            // 8
    VolumeList,            // 9
    TapeList,              // 10
    SessionList,           // 11
    JobRecList,            // 12
    TapeRecList,           // 13
    SessRecList,           // 14
    FileByTapeView,        // 15
    ServerStatus,          // 16
    Texts,                 // 17
};

}  // namespace

ModuleFunction FindFunction(std::uint16_t number) {
  // The range is checked before indexing: 17 would read past the array's end.
  return number >= kFirstFunction && number <= kLastFunction ? kFunctions[number] : nullptr;
}

}  // namespace qdsdll
