/*
 * Loads and saves the application configuration files and the modem file below the home directory.
 * An application file is a fixed header of flags, counts and settings, followed by five recipient
 * lists back to back with no markers, so the counts alone tell where each list ends. AppConfig
 * converts between that layout and vectors, while ConfigStore builds the path, reads or replaces
 * the whole file and maps errors. LoadMethodConfig sits on LoadAppConfig and tries the application
 * first, then "ALERT".
 */
#include "common/config_store.h"

#include <new>

#include "plat/file.h"

namespace alertcommon {

namespace {

constexpr std::size_t kFlagsOffset = 0;
constexpr std::size_t kCountsOffset = MethodEnableFlags::kSize;
// 12 + 96 = 108; the settings' 3944 bytes then end at 4052, the header size.
constexpr std::size_t kSettingsOffset = kCountsOffset + RecipientCounts::kSize;
static_assert(AppConfig::kHeaderSize == 4052);
// The largest file the counts can describe; anything longer is not ours.
constexpr std::size_t kMaxConfigFile =
    AppConfig::kHeaderSize + 32767u * (BroadcastRecipient::kSize + PagerRecipient::kSize +
                                       EmailRecipient::kSize + SnmpManager::kSize +
                                       PrintQueueRecipient::kSize);

// Writes exactly 48 bytes, so the 49th byte of the password field keeps its zero.
void StoreScrambledEmpty(std::uint8_t* field) {
  std::uint8_t empty[48] = {};
  ScrambleField(empty, field);
}

// Decodes up to `count` records of T from [*pos, size), advancing *pos.
template <typename T>
void DecodeList(const std::uint8_t* data, std::size_t size, std::size_t* pos, int count,
                std::vector<T>* out) {
  out->clear();
  // A negative or zero count consumes nothing, and the next list starts at the same position.
  if (count <= 0) return;
  // Needs *pos <= size, since the subtraction is unsigned. With count 5, 120 bytes left and
  // 52-byte records, 2 records are decoded and *pos advances by 104, so it never passes size.
  std::size_t available = (size - *pos) / T::kSize;
  std::size_t n = static_cast<std::size_t>(count) < available ? static_cast<std::size_t>(count)
                                                              : available;
  out->resize(n);
  for (std::size_t i = 0; i < n; ++i) (*out)[i].Decode(data + *pos + i * T::kSize);
  *pos += n * T::kSize;
}

template <typename T>
void EncodeList(const std::vector<T>& list, std::string* out) {
  // The list starts at the old end. Record addresses are taken from out->data() after the resize,
  // which may move the buffer.
  std::size_t at = out->size();
  out->resize(at + list.size() * T::kSize);
  for (std::size_t i = 0; i < list.size(); ++i) {
    list[i].Encode(reinterpret_cast<std::uint8_t*>(out->data() + at + i * T::kSize));
  }
}

}  // namespace

AppConfig AppConfig::Empty() {
  AppConfig config;
  // A field left at zero would descramble to the table's bytes instead of an empty text.
  StoreScrambledEmpty(config.settings.email.password);
  StoreScrambledEmpty(config.settings.reserved_scrambled.bytes);
  return config;
}

int AppConfig::ListSize(int slot) const {
  switch (slot) {
    case kSlotBroadcast: return static_cast<int>(broadcast.size());
    case kSlotPager: return static_cast<int>(pagers.size());
    case kSlotEmail: return static_cast<int>(email.size());
    case kSlotSnmp: return static_cast<int>(snmp.size());
    case kSlotTicket: return static_cast<int>(print_queues.size());
    default: return 0;
  }
}

void AppConfig::SyncCounts() {
  // Only slots with a list are set; the counts of the others stay as they were loaded.
  for (int slot : kListSlots) {
    int n = ListSize(slot);
    counts.count[slot] = static_cast<std::int16_t>(n > 32767 ? 32767 : n);
  }
}

std::string AppConfig::Encode() const {
  // Works on a copy so that the caller's counts stay unchanged.
  AppConfig copy = *this;
  copy.SyncCounts();
  std::string out(kHeaderSize, '\0');
  // Valid only until the first EncodeList, whose resize may move the buffer, so the header is
  // written first.
  auto* p = reinterpret_cast<std::uint8_t*>(out.data());
  copy.flags.Encode(p + kFlagsOffset);
  copy.counts.Encode(p + kCountsOffset);
  copy.settings.Encode(p + kSettingsOffset);
  // The order must match the DecodeList calls in Decode, because nothing in the file names a list.
  EncodeList(broadcast, &out);
  EncodeList(pagers, &out);
  EncodeList(email, &out);
  EncodeList(snmp, &out);
  EncodeList(print_queues, &out);
  return out;
}

AppConfig AppConfig::Decode(const std::uint8_t* data, std::size_t size) {
  // Blocks beyond a short file read as zero.
  std::string header(kHeaderSize, '\0');
  // Padding to the full header size lets the three codecs read their fixed sizes from a file of
  // any length.
  std::memcpy(header.data(), data, size < kHeaderSize ? size : kHeaderSize);
  const auto* h = reinterpret_cast<const std::uint8_t*>(header.data());
  AppConfig config;
  config.flags.Decode(h + kFlagsOffset);
  config.counts.Decode(h + kCountsOffset);
  config.settings.Decode(h + kSettingsOffset);
  std::size_t pos = kHeaderSize;
  // Raising size to 4052 makes the space for lists zero instead of letting size - pos wrap around;
  // data is then not read again.
  if (size <= pos) size = pos;  // no lists at all
  // Each call moves pos to the start of the next list. The counts keep the file's values even when
  // fewer records were found.
  DecodeList(data, size, &pos, config.counts.count[kSlotBroadcast], &config.broadcast);
  DecodeList(data, size, &pos, config.counts.count[kSlotPager], &config.pagers);
  DecodeList(data, size, &pos, config.counts.count[kSlotEmail], &config.email);
  DecodeList(data, size, &pos, config.counts.count[kSlotSnmp], &config.snmp);
  DecodeList(data, size, &pos, config.counts.count[kSlotTicket], &config.print_queues);
  return config;
}

// The platform is held by reference and must outlive the store.
ConfigStore::ConfigStore(const plat::Platform& platform, std::string home)
    : platform_(platform), home_(std::move(home)) {}

std::string ConfigStore::NativePath(std::string_view fileName) const {
  std::string path = home_;
  path += '\\';
  path += fileName;
  return platform_.Native(path);
}

bool ConfigStore::IsSafeApplicationName(std::string_view application) {
  if (application.empty() || application.size() > kMaxApplicationName) return false;
  // The colon is refused too, as it can name a drive. A single dot passes: "A.B" is accepted,
  // "A..B" is not.
  if (application.find_first_of("/\\:") != std::string_view::npos) return false;
  if (application.find("..") != std::string_view::npos) return false;
  if (application.find('\0') != std::string_view::npos) return false;
  return true;
}

LoadResult ConfigStore::LoadAppConfig(std::string_view application, AppConfig* out) const {
  *out = AppConfig::Empty();
  // The output is already the empty configuration here, so each failure return leaves a usable
  // value.
  if (!IsSafeApplicationName(application)) return LoadResult::kMissingFile;
  std::string path = NativePath(std::string(application) + ".CFG");
  std::string bytes;
  plat::Status s;
  try {
    // The limit is 4052 + 32767 * 532 = 17436096 bytes, 532 being the sum of the five record
    // sizes.
    s = plat::ReadWholeFile(path, &bytes, kMaxConfigFile);
  } catch (const std::bad_alloc&) {
    return LoadResult::kNoMemory;
  }
  if (s == plat::kErrInvalidData) return LoadResult::kNoMemory;  // larger than any count allows
  // Any other read error, not just an absent file, is reported as missing.
  if (s != plat::kSuccess) return LoadResult::kMissingFile;
  try {
    *out = AppConfig::Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  } catch (const std::bad_alloc&) {
    *out = AppConfig::Empty();
    return LoadResult::kNoMemory;
  }
  return LoadResult::kOk;
}

plat::Status ConfigStore::SaveAppConfig(std::string_view application,
                                        const AppConfig& config) const {
  if (!IsSafeApplicationName(application)) return plat::kErrInvalidName;
  // Configuration files hold passwords: owner read and write only.
  return plat::WriteFileAtomic(NativePath(std::string(application) + ".CFG"), config.Encode(),
                               0600);
}

bool ConfigStore::LoadMethodConfig(std::string_view application, int slot,
                                   MethodConfig* out) const {
  // The slot indexes the flag bytes and the counts directly, so it is checked before either is
  // used.
  if (slot < 0 || slot >= kSlotCount) return false;
  for (std::string_view name : {application, std::string_view(kDefaultApplication)}) {
    AppConfig config;
    LoadResult r = LoadAppConfig(name, &config);
    if (r != LoadResult::kOk) continue;  // missing counts as disabled; memory falls back too
    // If the application disables the slot or has count 0, the loop goes on to "ALERT". When
    // neither serves, out is left untouched.
    if (!config.flags.enabled(slot) || config.counts.count[slot] == 0) continue;
    // A positive count whose records are missing from a short file, or a
    // negative count, leaves an empty list: nothing to send from here.
    out->application = std::string(name);
    // The list size and the password must be read before config is moved from below.
    out->count = config.ListSize(slot);
    out->email_password = config.settings.email.Password();
    out->config = std::move(config);
    return true;
  }
  return false;
}

bool ConfigStore::LoadModemSetup(std::string* port) const {
  std::string bytes;
  if (plat::ReadWholeFile(NativePath(kModemFileName), &bytes, 1u << 20) != plat::kSuccess) {
    return false;
  }
  ModemSetup setup;
  std::uint8_t block[ModemSetup::kSize] = {};
  // Only the first 512 bytes matter, and a shorter file is padded with zeros before decoding.
  std::memcpy(block, bytes.data(), bytes.size() < sizeof block ? bytes.size() : sizeof block);
  setup.Decode(block);
  *port = setup.port.Get();
  // An empty name has already been stored in port when this gives false; a failed read leaves port
  // alone.
  return !port->empty();
}

ModemSetup ConfigStore::ReadModemSetup() const {
  ModemSetup setup;
  std::string bytes;
  std::uint8_t block[ModemSetup::kSize] = {};
  if (plat::ReadWholeFile(NativePath(kModemFileName), &bytes, 1u << 20) == plat::kSuccess) {
    std::memcpy(block, bytes.data(), bytes.size() < sizeof block ? bytes.size() : sizeof block);
  }
  // A failed read decodes the zero block, so the caller cannot tell it from a file of zeros.
  setup.Decode(block);
  return setup;
}

plat::Status ConfigStore::SaveModemSetup(const ModemSetup& setup) const {
  std::string bytes(ModemSetup::kSize, '\0');
  // The reserved half is written as held in setup, so start from ReadModemSetup to keep it.
  setup.Encode(reinterpret_cast<std::uint8_t*>(bytes.data()));
  return plat::WriteFileAtomic(NativePath(kModemFileName), bytes, 0600);
}

}  // namespace alertcommon
