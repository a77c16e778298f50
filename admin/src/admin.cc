// The exports of libadmin.so: the engine-control operations on the process's
// platform (the root from the environment).
#include "admin.h"

#include "engine_control.h"

extern "C" {

// A null `state` is refused only after the machine, the index and the service have been accepted,
// so an engine that is not installed gives 1060 even then.
uint32_t QueryVaultrixServerStatus(const char* machine, EngineIndex engine, uint32_t* state) {
  return admin::QueryServerStatus(plat::Platform::Default(), machine, engine, state);
}

uint32_t StartVaultrixServer(const char* machine, EngineIndex engine) {
  return admin::StartServer(plat::Platform::Default(), machine, engine);
}

uint32_t ContinueVaultrixServer(const char* machine, EngineIndex engine) {
  return admin::ContinueServer(plat::Platform::Default(), machine, engine);
}

uint32_t PauseVaultrixServer(const char* machine, EngineIndex engine) {
  return admin::PauseServer(plat::Platform::Default(), machine, engine);
}

uint32_t StopVaultrixServer(const char* machine, EngineIndex engine) {
  return admin::StopServer(plat::Platform::Default(), machine, engine);
}

// Takes no machine name: the time is that of the process making the call, and it is written
// through this process's own platform.
uint32_t RegisterVaultrixStartTime(EngineIndex engine) {
  return admin::RegisterStartTime(plat::Platform::Default(), engine);
}

}  // extern "C"
