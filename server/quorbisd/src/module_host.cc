#include "module_host.h"

namespace quorbis {

ModuleHost::ModuleHost(int16_t remote_session, const SessionView& view)
    : remote_session_(remote_session), view_(view), db_dir_(view.DbDir()), schema_dir_(view.SchemaDir()),
      storage_(view.StorageConnection()) {
  table_.context = this;
  table_.database_name = &ModuleHost::DatabaseName;
  table_.check_open = &ModuleHost::CheckOpen;
  table_.db_dir = db_dir_.c_str();
  table_.schema_dir = schema_dir_.c_str();
  table_.storage = storage_.c_str();
}

// A server-form handle is the remote session id in the high half and the
// session's database number in the low half: another session's handle
// names nothing here.
const char* ModuleHost::DatabaseName(void* context, uint32_t db) {
  auto* self = static_cast<ModuleHost*>(context);
  if (static_cast<int16_t>(db >> 16) != self->remote_session_) return nullptr;
  OpenDatabases open = self->view_.Databases();
  auto it = open.find(static_cast<uint16_t>(db & 0xFFFF));
  if (it == open.end()) return nullptr;
  self->name_ = it->second;
  return self->name_.c_str();
}

int16_t ModuleHost::CheckOpen(void* context, const char* name) {
  auto* self = static_cast<ModuleHost*>(context);
  return self->view_.CheckOpen(name ? name : "");
}

}  // namespace quorbis
