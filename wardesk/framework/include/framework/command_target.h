// Commands by id: handlers that carry them out and update handlers that
// say whether a command is enabled or checked right now.
#pragma once

#include <functional>
#include <map>

namespace fw {

// What an update handler fills in for one command.
struct CmdUI {
  int id = 0;
  bool enabled = true;
  bool checked = false;
  void Enable(bool on = true) { enabled = on; }
  void SetCheck(bool on = true) { checked = on; }
};

class CommandTarget {
 public:
  virtual ~CommandTarget() = default;

  // Carries out command `id`: true when a handler took it. A target that
  // passes commands on (a frame to its pages) overrides this.
  virtual bool OnCmdMsg(int id);
  // Runs the update handler of `ui.id`: true when there is one.
  virtual bool OnUpdateCmdUI(CmdUI& ui);

 protected:
  void OnCommand(int id, std::function<void()> handler) { commands_[id] = std::move(handler); }
  void OnUpdate(int id, std::function<void(CmdUI&)> handler) { updates_[id] = std::move(handler); }
  bool HandlesCommand(int id) const { return commands_.count(id) != 0; }

 private:
  std::map<int, std::function<void()>> commands_;
  std::map<int, std::function<void(CmdUI&)>> updates_;
};

}  // namespace fw
