#include "bench_server.h"

#include "catalog.h"
#include "plat/registry.h"
#include "plat/root.h"
#include "server_settings.h"

namespace vxbench {

bool WriteServerSettings(const std::string& root,
                         const std::vector<std::pair<std::string, std::string>>& values) {
  plat::Registry registry(plat::Root::At(root).RegistryDir());
  plat::RegKey key;
  if (registry.CreateKey(plat::Hive::kLocalMachine, quorbis::kSettingsKey, "", 0, plat::KEY_ALL_ACCESS, &key,
                         nullptr) != plat::kSuccess) {
    return false;
  }
  for (const auto& [name, text] : values) {
    if (key.SetString(name, text) != plat::kSuccess) return false;
  }
  return true;
}

bool AddAdministrator(const std::string& root, const std::string& user, const std::string& password,
                      std::string* why) {
  quorbis::Catalog catalog;
  return catalog.Open(root + "/db", why) && catalog.SetUser(user, password, true);
}

bool StartServer(plat::ChildProcess* server, const std::string& error_output, int timeout_ms) {
  plat::ChildOptions options;
  options.output_to_pipe = true;
  options.error_output = error_output;
  options.end_with_parent = true;
  return server->Start({std::string(VAULTRIX_BINARY_DIR) + "/bin/quorbisd", "--foreground"}, options) &&
         server->ReadOutputUntil("serving", timeout_ms).find("serving") != std::string::npos;
}

}  // namespace vxbench
