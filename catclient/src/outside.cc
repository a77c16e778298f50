/*
 * Forwards calls to three shared libraries that are opened at run time, so this library loads and
 * runs without them. Each wrapper asks its OutsideLibrary for an ordinal, casts the address to the
 * matching function type and calls it. When no address comes back, the wrapper supplies its own
 * fallback: nothing done, the caller's default, 0 or kProcNotFound. The library objects are shared
 * by the process and do their loading on the first lookup.
 */
#include "outside.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "context.h"
#include "plat/library.h"
#include "tbtool.h"
#include "vxcore.h"
#include "vxlog.h"

namespace catclient {

namespace {

// A library found by ordinal through its name table (`proc_name_symbol`).
class OutsideLibrary {
 public:
  OutsideLibrary(const char* windows_name, const char* default_file, const char* proc_name_symbol)
      : windows_name_(windows_name), default_file_(default_file), proc_name_symbol_(proc_name_symbol) {}

  // Resolves in two steps: the library's own name table turns the ordinal into a symbol name, then
  // dlsym finds that symbol. call_once makes concurrent first callers wait for a single load. A
  // failed dlopen is not retried, so later lookups keep returning null.
  void* Proc(int ordinal) {
    std::call_once(loaded_, [this] {
      std::string file = plat::LibraryFile(Platform().registry(), windows_name_, default_file_);
      // The product's libraries are installed beside this one; a plain name
      // is looked for there first (the loader's search follows the calling
      // module's path, which an interposed dlopen may not be).
      std::string beside = LibraryDirectory() + "/" + file;
      // Only a name without a slash is redirected; a configured path is used as it stands. The
      // test is for existence alone, so a neighbouring file that fails to load is not followed by
      // a search for the plain name.
      if (file.find('/') == std::string::npos && ::access(beside.c_str(), F_OK) == 0) file = beside;
      handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle_) names_ = reinterpret_cast<const char* (*)(int)>(dlsym(handle_, proc_name_symbol_));
    });
    // names_ is set only after handle_, so a non-null name implies a usable handle.
    const char* name = names_ ? names_(ordinal) : nullptr;
    return name ? dlsym(handle_, name) : nullptr;
  }

 private:
  // These pointers are kept, not copied, and are first read at load time, so the strings must
  // outlive the object; the accessors below pass constants.
  const char* windows_name_;
  const char* default_file_;
  const char* proc_name_symbol_;
  std::once_flag loaded_;
  void* handle_ = nullptr;
  const char* (*names_)(int) = nullptr;
};

OutsideLibrary& Vxlog() {
  static OutsideLibrary library(VXLOG_LIBRARY, "libvxlog.so", "VxlogProcName");
  return library;
}

OutsideLibrary& TbTool() {
  static OutsideLibrary library(TBTOOL_LIBRARY, "libtbtool.so", "TbToolProcName");
  return library;
}

OutsideLibrary& VxCore() {
  static OutsideLibrary library(VXCORE_LIBRARY, "libvxcore.so", "VxCoreProcName");
  return library;
}

constexpr std::uint32_t kProcNotFound = 127;

}  // namespace

void LogEvent(unsigned code, const std::string& module, const std::string& text) {
  if (auto event = reinterpret_cast<VxlogEventFn>(Vxlog().Proc(VXLOG_ORDINAL_EVENT))) {
    event(Ctx().computer.c_str(), 0, 0, code, module.c_str(), text.c_str());
  }
}

std::uint32_t ReadSettingDword(const char* computer, const char* section, const char* key,
                               std::uint32_t default_value) {
  auto read = reinterpret_cast<TbToolReadDwordFn>(TbTool().Proc(TBTOOL_ORDINAL_READ_DWORD));
  return read ? read(computer, section, nullptr, key, default_value) : default_value;
}

void WriteSettingDword(const char* computer, const char* section, const char* key,
                       std::uint32_t value) {
  if (auto write = reinterpret_cast<TbToolWriteDwordFn>(TbTool().Proc(TBTOOL_ORDINAL_WRITE_DWORD))) {
    write(computer, section, nullptr, key, value);
  }
}

std::uint32_t OpenJobQueue(const char* computer, std::uint32_t* queue) {
  auto open = reinterpret_cast<VxCoreOpenJobQueueFn>(VxCore().Proc(VXCORE_ORDINAL_OPEN_QUEUE));
  return open ? open(computer, 0, queue) : kProcNotFound;
}

std::uint32_t NextJob(const char* computer, std::uint32_t queue, std::uint32_t* cursor,
                      std::uint8_t* entry) {
  auto next = reinterpret_cast<VxCoreNextJobFn>(VxCore().Proc(VXCORE_ORDINAL_NEXT_JOB));
  return next ? next(computer, queue, cursor, entry) : kProcNotFound;
}

std::uint32_t ListJobs(const char* computer, std::uint32_t queue, std::uint8_t* buffer,
                       std::uint32_t size, std::uint32_t* count, const std::uint8_t* request) {
  auto list = reinterpret_cast<VxCoreListJobsFn>(VxCore().Proc(VXCORE_ORDINAL_LIST_JOBS));
  return list ? list(computer, queue, buffer, size, count, request) : kProcNotFound;
}

std::uint32_t JobState(std::uint32_t runner, std::uint32_t state) {
  auto job_state = reinterpret_cast<VxCoreJobStateFn>(VxCore().Proc(VXCORE_ORDINAL_JOB_STATE));
  // The result is a state, not an error code, so the fallback is 0. RemoveOldJob in
  // server_config.cc leaves a job alone only for 2, and 0 therefore does not hold it back.
  return job_state ? job_state(runner, state) : 0;
}

std::uint32_t RemoveJob(const char* computer, std::uint32_t queue, std::uint32_t job) {
  auto remove = reinterpret_cast<VxCoreRemoveJobFn>(VxCore().Proc(VXCORE_ORDINAL_REMOVE_JOB));
  return remove ? remove(computer, queue, job) : kProcNotFound;
}

std::uint32_t SubmitJob(const char* computer, const std::uint8_t* record, std::uint32_t size) {
  auto submit = reinterpret_cast<VxCoreSubmitJobFn>(VxCore().Proc(VXCORE_ORDINAL_SUBMIT_JOB));
  // Receives the new job's number, which is dropped; callers get only the status.
  std::uint32_t job = 0;
  return submit ? submit(computer, 0, 0, record, size, &job) : kProcNotFound;
}

char* VXDBGetLastErrorTextFor(std::uint32_t error, char* buffer, std::uint32_t size) {
  if (!buffer || size == 0) return buffer;
  // Emptied first so that the check after the lookup can tell that no text was written, whether
  // the library is absent or knows no message.
  buffer[0] = '\0';
  if (auto text = reinterpret_cast<TbToolErrorTextFn>(TbTool().Proc(TBTOOL_ORDINAL_ERROR_TEXT))) {
    text(error, buffer, size);
    // Guarantees termination even if the text filled the whole buffer.
    buffer[size - 1] = '\0';
  }
  // Error 1234 becomes "1234", or "123" in a 4-byte buffer, since snprintf cuts to fit.
  if (buffer[0] == '\0') std::snprintf(buffer, size, "%lu", static_cast<unsigned long>(error));
  return buffer;
}

}  // namespace catclient
