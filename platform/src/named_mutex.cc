#include "plat/named_mutex.h"

#include <unistd.h>

#include "kernel_object_file.h"
#include "last_error.h"

namespace plat {

// One handle: the process's shared object file and the clock to wait on.
struct NamedMutex::State {
  std::shared_ptr<KernelObjectFile> file;
  Clock* clock;
};

namespace {

// Claims the mutex for the calling thread once the owner lock is ours;
// true when the previous owner's process had ended holding it.
bool Claim(KernelObjectFile& file) {
  bool abandoned = false;
  file.Update([&](KernelObjectRecord& r) {
    abandoned = r.a != 0;
    r.a = 1;
    r.b = static_cast<std::uint32_t>(::getpid());
  });
  file.owner = std::this_thread::get_id();
  file.recursion = 1;
  return abandoned;
}

}  // namespace

NamedMutex::~NamedMutex() = default;

Status NamedMutex::Create(const Platform& platform, const std::string& name, bool initial_owner,
                          const KernelObjectOptions& options, std::unique_ptr<NamedMutex>* out,
                          bool* existed) {
  KernelObjectFile::OpenRequest request{KernelObjectKind::kMutex, true, options.everyone, {},
                                        initial_owner};
  if (initial_owner) request.fresh = {1, static_cast<std::uint32_t>(::getpid())};
  std::shared_ptr<KernelObjectFile> file;
  bool created = false;
  if (Status s = KernelObjectFile::Open(platform.root(), name, request, &file, &created); s != kSuccess) {
    return s;
  }
  if (created && initial_owner) {
    std::lock_guard<std::mutex> lock(file->mu);
    file->owner = std::this_thread::get_id();
    file->recursion = 1;
  }
  if (existed != nullptr) *existed = !created;
  out->reset(new NamedMutex(std::make_shared<State>(State{std::move(file), &platform.clock()})));
  SetLastError(created ? kSuccess : kErrAlreadyExists);
  return kSuccess;
}

Status NamedMutex::Open(const Platform& platform, const std::string& name,
                        std::unique_ptr<NamedMutex>* out) {
  KernelObjectFile::OpenRequest request{KernelObjectKind::kMutex, false, false, {}};
  std::shared_ptr<KernelObjectFile> file;
  bool created = false;
  if (Status s = KernelObjectFile::Open(platform.root(), name, request, &file, &created); s != kSuccess) {
    return s;
  }
  out->reset(new NamedMutex(std::make_shared<State>(State{std::move(file), &platform.clock()})));
  return kSuccess;
}

std::uint32_t NamedMutex::Wait(std::uint32_t timeout_ms) {
  KernelObjectFile& file = *state_->file;
  if (!file.UsableHere()) {
    Fail(kErrInvalidHandle);
    return kWaitFailed;
  }
  std::uint32_t result = kWaitTimeout;
  bool waiting = false;
  PollUntil(*state_->clock, timeout_ms, [&](bool* slow) {
    std::lock_guard<std::mutex> lock(file.mu);
    if (file.recursion > 0 && file.owner == std::this_thread::get_id()) {
      ++file.recursion;
      result = kWaitObject0;
      return true;
    }
    // Otherwise a count means another thread of this process owns it.
    if (file.recursion == 0) {
      if (!waiting && file.OthersWaiting()) {
        // A free mutex goes to the processes already waiting, not to one
        // that comes (often straight back after releasing it) while they
        // sleep between tries: this one waits at their pace, so a busy
        // process cannot keep it until the others time out.
        *slow = true;
      } else if (file.TryLockOwner()) {
        result = Claim(file) ? kWaitAbandoned : kWaitObject0;
        return true;
      }
    }
    if (!waiting && timeout_ms != 0) {
      file.StartWaiting();
      waiting = true;
    }
    return false;
  });
  if (waiting) {
    std::lock_guard<std::mutex> lock(file.mu);
    file.StopWaiting();
  }
  return result;
}

Status NamedMutex::Release() {
  KernelObjectFile& file = *state_->file;
  std::lock_guard<std::mutex> lock(file.mu);
  if (file.recursion == 0 || file.owner != std::this_thread::get_id()) return Fail(kErrNotOwner);
  if (--file.recursion > 0) return kSuccess;
  // Cleared before the lock goes, so the next owner does not read it as
  // abandoned.
  file.Update([](KernelObjectRecord& r) { r = {}; });
  file.owner = {};
  file.UnlockOwner();
  return kSuccess;
}

}  // namespace plat
