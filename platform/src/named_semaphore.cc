/*
 * Keeps a named counting semaphore in a kernel object file, where record field a is the current
 * count and b the maximum. Create and Open wrap the file in a handle, and Wait and Release then
 * change the count through Update. Release wakes no one itself: Wait polls until it takes a unit,
 * an update fails or time runs out.
 */
#include "plat/named_semaphore.h"

#include "kernel_object_file.h"
#include "last_error.h"

namespace plat {

// The clock is borrowed from the Platform given to Create or Open, so it must outlive the handle.
struct NamedSemaphore::State {
  std::shared_ptr<KernelObjectFile> file;
  Clock* clock;
};

NamedSemaphore::~NamedSemaphore() = default;

Status NamedSemaphore::Create(const Platform& platform, const std::string& name, std::int32_t initial,
                              std::int32_t maximum, const KernelObjectOptions& options,
                              std::unique_ptr<NamedSemaphore>* out, bool* existed) {
  if (maximum < 1 || initial < 0 || initial > maximum) return Fail(kErrInvalidParameter);
  KernelObjectFile::OpenRequest request{
      KernelObjectKind::kSemaphore, true, options.everyone,
      {static_cast<std::uint32_t>(initial), static_cast<std::uint32_t>(maximum)}};
  std::shared_ptr<KernelObjectFile> file;
  bool created = false;
  if (Status s = KernelObjectFile::Open(platform.root(), name, request, &file, &created); s != kSuccess) {
    return s;
  }
  if (existed != nullptr) *existed = !created;
  out->reset(new NamedSemaphore(std::make_shared<State>(State{std::move(file), &platform.clock()})));
  // Finding an existing object still returns success; the last error tells the two cases apart
  // even when existed is null.
  SetLastError(created ? kSuccess : kErrAlreadyExists);
  return kSuccess;
}

Status NamedSemaphore::Open(const Platform& platform, const std::string& name,
                            std::unique_ptr<NamedSemaphore>* out) {
  KernelObjectFile::OpenRequest request{KernelObjectKind::kSemaphore, false, false, {}};
  std::shared_ptr<KernelObjectFile> file;
  bool created = false;
  if (Status s = KernelObjectFile::Open(platform.root(), name, request, &file, &created); s != kSuccess) {
    return s;
  }
  out->reset(new NamedSemaphore(std::make_shared<State>(State{std::move(file), &platform.clock()})));
  return kSuccess;
}

std::uint32_t NamedSemaphore::Wait(std::uint32_t timeout_ms) {
  Status failure = kSuccess;
  bool taken = PollUntil(*state_->clock, timeout_ms, [&](bool*) {
    bool got = false;
    failure = state_->file->Update([&](KernelObjectRecord& r) {
      if (r.a > 0) {
        --r.a;
        got = true;
      }
    });
    // A failed update ends the polling too, instead of being retried until the timeout.
    return got || failure != kSuccess;
  });
  if (failure != kSuccess) return kWaitFailed;
  return taken ? kWaitObject0 : kWaitTimeout;
}

Status NamedSemaphore::Release(std::int32_t count, std::int32_t* previous) {
  if (count < 1) return Fail(kErrInvalidParameter);
  bool too_many = false;
  Status s = state_->file->Update([&](KernelObjectRecord& r) {
    // Filled before the limit check, so a refused release reports the count as well.
    if (previous != nullptr) *previous = static_cast<std::int32_t>(r.a);
    // All or nothing: with r.a 3, r.b 4 and count 2, the sum 5 passes the maximum and r.a stays 3.
    if (static_cast<std::uint64_t>(r.a) + static_cast<std::uint32_t>(count) > r.b) {
      too_many = true;
      return;
    }
    r.a += static_cast<std::uint32_t>(count);
  });
  if (s != kSuccess) return s;
  return too_many ? Fail(kErrTooManyPosts) : kSuccess;
}

}  // namespace plat
