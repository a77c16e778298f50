// libqdsdll.so loaded into the test's process and attached the way the
// server attaches a module, with a host table of the test's: which
// databases the client session has open, and which opens its user may
// make. Lists page by page as the catalog client does.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "callhub.h"
#include "quorbis_module.h"

namespace qdsdll_test {

// The built module and the shipped schemas.
std::string ModuleLibrary();
std::string SchemaDirectory();

class InProcessModule {
 public:
  // Loads `library` and attaches a session for remote session
  // `remote_session` on the databases of `db_dir`.
  InProcessModule(const std::string& library, const std::string& db_dir, const std::string& schema_dir,
                  std::int16_t remote_session = 7);
  ~InProcessModule();
  InProcessModule(const InProcessModule&) = delete;
  InProcessModule& operator=(const InProcessModule&) = delete;

  bool attached() const { return session_ != nullptr; }
  const std::string& error() const { return error_; }
  std::int16_t remote_session() const { return remote_session_; }

  // The client session has `name` open under the server-form handle `db`.
  void SetDatabase(std::uint32_t db, const std::string& name) { databases_[db] = name; }
  // Opening `name` is refused with `status`.
  void Refuse(const std::string& name, std::int16_t status) { refused_[name] = status; }

  // Adds request values to a list.
  using Values = std::function<void(RpcParmList*)>;

  struct Reply {
    std::int16_t status = 0;
    bool has_data = false;  // the first result was a byte block
    std::string data;
    std::uint32_t count = 0;
    std::uint16_t results = 0;  // how many results the reply held
  };
  // One call of `function` with the values `values` adds.
  Reply Call(std::uint16_t function, const Values& values);
  // The same, handing the reply list to `read`; returns the status.
  std::int16_t Call(std::uint16_t function, const Values& values, const std::function<void(RpcParmList*)>& read);

  struct Listing {
    std::string records;  // all pages, one after the other
    std::uint32_t count = 0;
    int calls = 0;
    std::int16_t status = 0;  // of the last call
  };
  // Pages a listing: `values` and a first-page flag of 1, then of 0 while
  // each page was full (`page_size` records).
  Listing ListAll(std::uint16_t function, const Values& values, std::uint32_t page_size);

 private:
  static const char* DatabaseName(void* context, std::uint32_t db);
  static std::int16_t CheckOpen(void* context, const char* name);

  std::string error_;
  void* library_ = nullptr;
  const QuorbisModuleEntry* entry_ = nullptr;
  void* session_ = nullptr;
  std::int16_t remote_session_;
  std::string db_dir_, schema_dir_;
  QuorbisModuleHost host_{};
  std::map<std::uint32_t, std::string> databases_;
  std::map<std::string, std::int16_t> refused_;
};

// Records of type T out of a listing's bytes.
template <typename T>
std::vector<T> Records(const std::string& bytes) {
  std::vector<T> out(bytes.size() / sizeof(T));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
  return out;
}

}  // namespace qdsdll_test
