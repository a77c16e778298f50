// Load and unload of libcatclient.so.
#include "context.h"

namespace {

__attribute__((constructor)) void LoadCatalogClient() { catclient::Load(plat::Platform::Default()); }

__attribute__((destructor)) void UnloadCatalogClient() { catclient::Unload(); }

}  // namespace
