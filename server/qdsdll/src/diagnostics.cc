// Where the catalog walks' diagnostic lines go in the module's process.
#include "plat/eventlog.h"
#include "text_reader.h"

namespace qdsdll {
inline constexpr const char* kDebugSource = "QDSDLL";
}

namespace catclient {

void DebugMessage(const char* text) { plat::DebugOutput(qdsdll::kDebugSource, text); }

}  // namespace catclient
