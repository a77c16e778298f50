// Backups and their exclusions. A backup is kept by name with its 20-byte
// entry: name (8), stamp (32-bit), a 16-bit value, 6 bytes unused; an
// exclusion is the 24-byte record the client sent.
#include <cstring>

#include "admin_functions.h"

namespace quorbis::admin {
namespace {

constexpr std::size_t kBackupEntry = 20, kBackupNameSize = 8, kStampAt = 8, kValueAt = 12;
constexpr std::size_t kIgnoreRecord = 24;

std::uint32_t StampOf(const Bytes& entry) {
  std::uint32_t stamp = 0;
  if (entry.size() >= kStampAt + 4) std::memcpy(&stamp, entry.data() + kStampAt, 4);
  return stamp;
}

}  // namespace

std::int16_t BackupAdd(AdminRequest& r) {
  std::string name;
  if (!r.Text(&name) || name.empty() || name.size() >= kBackupNameSize || !r.End()) return kBadArguments;
  if (r.server.store->Has(kBackupKind, name)) return kAlreadyExists;
  Bytes entry(kBackupEntry, 0);
  SetFieldText(&entry, 0, kBackupNameSize, name);
  return r.server.store->Put(kBackupKind, name, entry, false) ? 0 : kStoreFailed;
}

std::int16_t BackupIgnoreAdd(AdminRequest& r) {
  std::string name;
  Bytes record;
  if (!r.Text(&name) || !r.Record(kIgnoreRecord, &record) || !r.End()) return kBadArguments;
  if (!r.server.store->Has(kBackupKind, name)) return kNoSuchEntry;
  const std::string key = std::to_string(r.server.store->Entries(kBackupIgnoreEntry, name).size());
  return r.server.store->PutEntry(kBackupIgnoreEntry, {name, key, record}) ? 0 : kStoreFailed;
}

std::int16_t BackupGet(AdminRequest& r) {
  std::string name;
  std::uint32_t value = 0;
  if (!r.Text(&name) || !r.Long(&value) || !r.End()) return kBadArguments;
  Bytes entry;
  if (!r.server.store->Get(kBackupKind, name, &entry)) return kNoSuchEntry;
  r.PutBytes(std::move(entry));
  return 0;
}

// Records the stamp and value of a backup; a backup that carries a stamp
// already must be given the same one (else 1, "differs").
std::int16_t BackupStampVerify(AdminRequest& r) {
  std::string name;
  std::uint32_t stamp = 0;
  std::int16_t value = 0;
  if (!r.Text(&name) || !r.Long(&stamp) || !r.Short(&value) || !r.End()) return kBadArguments;
  Bytes entry;
  if (!r.server.store->Get(kBackupKind, name, &entry)) return kNoSuchEntry;
  if (StampOf(entry) != 0) return StampOf(entry) == stamp ? 0 : 1;
  std::memcpy(entry.data() + kStampAt, &stamp, 4);
  std::memcpy(entry.data() + kValueAt, &value, 2);
  return r.server.store->Put(kBackupKind, name, entry, true) ? 0 : kStoreFailed;
}

std::int16_t ShowBackups(AdminRequest& r) {
  std::string name;
  std::int16_t first = 0, flags = 0, size = 0;
  if (!r.Text(&name) || !r.Short(&first) || !r.Short(&flags) || !r.Short(&size) || !r.End()) return kBadArguments;
  // The name is a prefix: "" lists every backup.
  std::vector<Bytes> entries;
  for (const Entry& e : r.server.store->List(kBackupKind))
    if (strncasecmp(e.name.c_str(), name.c_str(), name.size()) == 0) entries.push_back(e.data);
  return PutListing(r, entries, first, static_cast<std::uint16_t>(size));
}

std::int16_t ShowBackupIgnores(AdminRequest& r) {
  std::string name;
  std::int16_t first = 0, flags = 0, size = 0;
  if (!r.Text(&name) || !r.Short(&first) || !r.Short(&flags) || !r.Short(&size) || !r.End()) return kBadArguments;
  std::vector<Bytes> entries;
  for (const Entry& e : r.server.store->Entries(kBackupIgnoreEntry, name)) entries.push_back(e.data);
  return PutListing(r, entries, first, static_cast<std::uint16_t>(size));
}

}  // namespace quorbis::admin
