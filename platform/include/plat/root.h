// The one directory that holds all state of an installation.
#pragma once

#include <string>

namespace plat {

// Where every program keeps its state. Tests give each case its own Root, so
// nothing they do touches the machine's installation.
struct Root {
  std::string dir;      // $VAULTRIX_ROOT
  std::string runtime;  // $VAULTRIX_RUNTIME: sockets, lock files, kernel objects

  // From the environment: $VAULTRIX_ROOT, else /var/lib/vaultrix for root,
  // else $XDG_DATA_HOME/vaultrix (~/.local/share/vaultrix); $VAULTRIX_RUNTIME,
  // else <dir>/run.
  static Root FromEnvironment();

  // A root at `dir` with its runtime directory at <dir>/run.
  static Root At(const std::string& dir);

  std::string RegistryDir() const { return dir + "/registry"; }
};

}  // namespace plat
