/*
 * Chooses the data and runtime directories, either from environment variables with fallbacks or
 * below a given directory. Nothing is created on disk here.
 */
#include "plat/root.h"

#include <unistd.h>

#include <cstdlib>

namespace plat {

namespace {
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // A variable set to nothing counts as unset.
  return (v && *v) ? std::string(v) : fallback;
}
}  // namespace

Root Root::FromEnvironment() {
  std::string dir;
  if (const char* v = std::getenv("VAULTRIX_ROOT"); v && *v) {
    dir = v;
  } else if (geteuid() == 0) {
    dir = "/var/lib/vaultrix";
  } else {
    // With HOME=/home/u and XDG_DATA_HOME unset, data is /home/u/.local/share.
    std::string data = EnvOr("XDG_DATA_HOME", EnvOr("HOME", "/tmp") + "/.local/share");
    dir = data + "/vaultrix";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  Root root;
  root.dir = dir;
  root.runtime = EnvOr("VAULTRIX_RUNTIME", dir + "/run");
  return root;
}

// Ignores the environment and takes dir as given, trailing slashes included.
Root Root::At(const std::string& dir) {
  Root root;
  root.dir = dir;
  root.runtime = dir + "/run";
  return root;
}

}  // namespace plat
