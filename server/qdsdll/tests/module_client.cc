/*
 * Loads the module library into the test process and plays the server towards it. The constructor
 * takes the library's table, fills a host table whose callbacks answer from this object's maps,
 * and attaches one session; if a step fails, error_ says why. Call sends a single request through
 * the table, and ListAll repeats it until a page ends the listing.
 */
#include "module_client.h"

#include <dlfcn.h>

namespace qdsdll_test {

std::string ModuleLibrary() { return QDSDLL_LIBRARY; }
std::string SchemaDirectory() { return QDSDLL_SCHEMA_DIR; }

InProcessModule::InProcessModule(const std::string& library, const std::string& db_dir, const std::string& schema_dir,
                                 std::int16_t remote_session)
    : remote_session_(remote_session), db_dir_(db_dir), schema_dir_(schema_dir) {
  library_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_) {
    const char* why = dlerror();
    error_ = why ? why : "cannot load " + library;
    return;
  }
  auto entry_function = reinterpret_cast<QuorbisModuleEntryFunction>(dlsym(library_, QUORBIS_MODULE_ENTRY));
  entry_ = entry_function ? entry_function() : nullptr;
  if (!entry_ || entry_->version != QUORBIS_MODULE_VERSION) {
    error_ = library + " has no module table of this version";
    return;
  }
  // The host table points to this object and to its own copies of the directory names, so the
  // object must stay where it is while the session lives.
  host_.context = this;
  host_.database_name = &InProcessModule::DatabaseName;
  host_.check_open = &InProcessModule::CheckOpen;
  host_.db_dir = db_dir_.c_str();
  host_.schema_dir = schema_dir_.c_str();
  session_ = entry_->attach(remote_session_, "admin", 0, &host_);
  if (!session_) error_ = "attach refused";
}

InProcessModule::~InProcessModule() {
  if (session_) entry_->detach(session_);
  // The library stays loaded, as the server keeps its modules.
}

const char* InProcessModule::DatabaseName(void* context, std::uint32_t db) {
  auto* self = static_cast<InProcessModule*>(context);
  auto it = self->databases_.find(db);
  return it == self->databases_.end() ? nullptr : it->second.c_str();
}

std::int16_t InProcessModule::CheckOpen(void* context, const char* name) {
  auto* self = static_cast<InProcessModule*>(context);
  auto it = self->refused_.find(name);
  return it == self->refused_.end() ? 0 : it->second;
}

InProcessModule::Reply InProcessModule::Call(std::uint16_t function, const Values& values) {
  Reply out;
  // The reply is read inside the callback because the list is freed before the inner Call returns;
  // the bytes are copied for the same reason.
  out.status = Call(function, values, [&](RpcParmList* reply) {
    out.results = reply->count;
    void* data = nullptr;
    RpcParm* entry = nullptr;
    if (rpc_getParm(reply, &data, &entry) == RPC_S_OKAY && (entry->type & 0xFF) == RPC_T_BYTES) {
      // Keeps a null block apart from one that is present but empty, which both leave `data`
      // empty.
      out.has_data = data != nullptr;
      if (data) out.data.assign(static_cast<const char*>(data), entry->count);
      rpc_getParm(reply, &out.count, nullptr);
    }
  });
  return out;
}

std::int16_t InProcessModule::Call(std::uint16_t function, const Values& values,
                                   const std::function<void(RpcParmList*)>& read) {
  RpcParmList* request = dpl_makeDataDesc(8, nullptr, 0);
  RpcParmList* reply = dpl_makeDataDesc(4, nullptr, 0);
  if (values) values(request);
  const std::int16_t status = entry_->call(session_, function, request, reply);
  read(reply);
  rpc_freeParmList(request);
  rpc_freeParmList(reply);
  return status;
}

InProcessModule::Listing InProcessModule::ListAll(std::uint16_t function, const Values& values,
                                                  std::uint32_t page_size) {
  Listing listing;
  std::int16_t first_page = 1;
  for (;;) {
    Reply reply = Call(function, [&](RpcParmList* list) {
      values(list);
      rpc_putParm(list, RPC_T_SHORT, &first_page, 0);
    });
    ++listing.calls;
    listing.status = reply.status;
    listing.records += reply.data;
    listing.count += reply.count;
    // A full page may have more behind it: with pages of 512, 511 records end after one call and
    // 512 need a second. An error also ends the loop, with the records so far kept.
    if (reply.status != 0 || reply.count != page_size) return listing;
    first_page = 0;
  }
}

}  // namespace qdsdll_test
