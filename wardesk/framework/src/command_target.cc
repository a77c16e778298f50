/*
 * Looks a command id up in a map and runs the handler found there; an unregistered id gives false.
 */
#include "framework/command_target.h"

namespace fw {

bool CommandTarget::OnCmdMsg(int id) {
  auto it = commands_.find(id);
  if (it == commands_.end()) return false;
  it->second();
  return true;
}

bool CommandTarget::OnUpdateCmdUI(CmdUI& ui) {
  auto it = updates_.find(ui.id);
  if (it == updates_.end()) return false;
  it->second(ui);
  return true;
}

}  // namespace fw
