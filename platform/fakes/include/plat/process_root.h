// One temporary root for a whole test process, for code that finds its state
// through the process's own platform (Platform::Default(), the environment)
// rather than through an injected one.
#pragma once

#include <string>

namespace plat {

// Creates the directory on first use, puts it in VAULTRIX_ROOT and clears
// VAULTRIX_RUNTIME (so the runtime directory is <root>/run); removed when the
// process exits. Call it before anything reads the process's platform, e.g.
// from a namespace-scope initializer of the test file.
const std::string& ProcessTestRoot();

}  // namespace plat
