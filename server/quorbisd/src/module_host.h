// The host table an extension module session gets (quorbis_module.h),
// answering from a view of its client session.
#pragma once

#include <cstdint>
#include <string>

#include "module.h"
#include "quorbis_module.h"

namespace quorbis {

class ModuleHost {
 public:
  // `view` must outlast the host.
  ModuleHost(int16_t remote_session, const SessionView& view);
  ModuleHost(const ModuleHost&) = delete;
  ModuleHost& operator=(const ModuleHost&) = delete;

  const QuorbisModuleHost* table() const { return &table_; }

 private:
  static const char* DatabaseName(void* context, uint32_t db);
  static int16_t CheckOpen(void* context, const char* name);

  const int16_t remote_session_;
  const SessionView& view_;
  const std::string db_dir_;
  const std::string schema_dir_;
  const std::string storage_;
  std::string name_;  // the last database_name answer, valid until the next
  QuorbisModuleHost table_;
};

}  // namespace quorbis
