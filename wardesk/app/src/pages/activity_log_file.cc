#include "activity_log_file.h"

#include <unistd.h>

#include "common/settings.h"
#include "plat/file.h"

namespace wardesk {

namespace {

// The service keeps the log open for one append at a time; a clear that
// meets it tries again for a while. The service is another process, so the
// wait is real time.
constexpr int kOpenAttempts = 100;
// Sleeps fall between attempts, so 100 attempts sleep for at most 99 * 5 = 495 ms.
constexpr std::uint32_t kOpenRetryMs = 5;

}  // namespace

ActivityLogFile::ActivityLogFile(const plat::Platform& platform) {
  const alertcommon::Settings settings(platform.registry());
  path_ = settings.ReadString(alertcommon::kPathSubkey, alertcommon::kLogValue,
                              alertcommon::DefaultsFor(alertcommon::Program::kManager).log,
                              alertcommon::kLogDirBufferSize) +
          "\\ALERT.LOG";
  native_ = platform.Native(path_);
}

ActivityLogFile::LoadResult ActivityLogFile::Load(std::uint64_t* last_length, std::string* text) const {
  plat::File file;
  if (plat::File::OpenEntry(native_, plat::kRead, plat::kShareReadWrite, plat::Disposition::kOpenExisting,
                            &file) != plat::kSuccess) {
    return LoadResult::kFailed;
  }
  std::int64_t end = 0;
  if (file.Seek(0, SEEK_END, &end) != plat::kSuccess) return LoadResult::kFailed;
  const auto length = static_cast<std::uint64_t>(end);
  if (length == *last_length) return LoadResult::kUnchanged;
  *last_length = length;
  if (length >= kMaxLength) return LoadResult::kTooLarge;
  std::string bytes(length, '\0');
  std::size_t got = 0;
  // Measuring left the position at the end, so it must return to the start before the read.
  if (file.Seek(0, SEEK_SET) != plat::kSuccess || file.ReadFull(bytes.data(), bytes.size(), &got) != plat::kSuccess) {
    return LoadResult::kFailed;
  }
  // The log may have shrunk since it was measured; this cuts off the unread padding.
  bytes.resize(got);
  *text = std::move(bytes);
  return LoadResult::kLoaded;
}

std::string ActivityLogFile::Clear(std::uint64_t shown) const {
  plat::File file;
  plat::Status s = plat::kErrSharingViolation;
  for (int attempt = 0; attempt < kOpenAttempts && s == plat::kErrSharingViolation; ++attempt) {
    if (attempt > 0) plat::Clock::Default().Sleep(kOpenRetryMs);
    s = plat::File::OpenEntry(native_, plat::kReadWrite, plat::kShareRead, plat::Disposition::kOpenAlways, &file,
                              kMode);
  }
  if (s != plat::kSuccess) return "";
  std::int64_t end = 0;
  if (file.Seek(0, SEEK_END, &end) != plat::kSuccess) return "";
  std::string unseen;
  if (static_cast<std::uint64_t>(end) > shown) {
    unseen.resize(static_cast<std::size_t>(end - static_cast<std::int64_t>(shown)));
    std::size_t got = 0;
    if (file.Seek(static_cast<std::int64_t>(shown), SEEK_SET) != plat::kSuccess ||
        file.ReadFull(unseen.data(), unseen.size(), &got) != plat::kSuccess) {
      return "";
    }
    unseen.resize(got);
    if (file.Seek(0, SEEK_SET) != plat::kSuccess || file.Write(unseen.data(), unseen.size()) != plat::kSuccess) {
      return "";
    }
  }
  if (::ftruncate(file.fd(), static_cast<off_t>(unseen.size())) != 0) return "";
  return unseen;
}

}  // namespace wardesk
