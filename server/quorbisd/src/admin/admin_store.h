// What the administrative functions keep in the server's catalogue beside
// users and modules: named records (databases, devices, families, backups,
// the configuration), the entries that belong to them (database files and
// users, family members, backup exclusions) and the server's state values.
// Records are kept as the bytes a client sent, in the server's layout.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace quorbis {

// Kinds of records and of entries.
inline constexpr const char* kDatabaseKind = "database";
inline constexpr const char* kDeviceKind = "device";
inline constexpr const char* kFamilyKind = "family";
inline constexpr const char* kBackupKind = "backup";
inline constexpr const char* kConfigKind = "config";
inline constexpr const char* kDbFileEntry = "dbfile";
inline constexpr const char* kDbUserEntry = "dbuser";
inline constexpr const char* kFamilyMemberEntry = "member";
inline constexpr const char* kBackupIgnoreEntry = "ignore";

using Bytes = std::vector<std::uint8_t>;

struct Entry {
  std::string owner;
  std::string name;
  std::vector<std::uint8_t> data;
};

class AdminStore {
 public:
  AdminStore() = default;
  ~AdminStore();
  AdminStore(const AdminStore&) = delete;
  AdminStore& operator=(const AdminStore&) = delete;

  // Opens the catalogue file `path` (a connection of its own).
  bool Open(const std::string& path, std::string* error);

  // Records by kind and name (names compare without case). Put replaces
  // when `replace`, else fails on an existing name; false when not stored.
  bool Put(const char* kind, const std::string& name, const std::vector<std::uint8_t>& data, bool replace);
  bool Has(const char* kind, const std::string& name);
  bool Get(const char* kind, const std::string& name, std::vector<std::uint8_t>* data);
  bool Remove(const char* kind, const std::string& name);
  std::vector<Entry> List(const char* kind);

  // Entries of a kind that belong to `owner` (an empty owner: of any).
  bool PutEntry(const char* kind, const Entry& entry);
  bool GetEntry(const char* kind, const std::string& owner, const std::string& name, Entry* out);
  bool RemoveEntry(const char* kind, const std::string& owner, const std::string& name);
  bool RemoveEntries(const char* kind, const std::string& owner);
  std::vector<Entry> Entries(const char* kind, const std::string& owner);
  // The entries of `kind` named `name`, whatever their owner.
  std::vector<Entry> EntriesNamed(const char* kind, const std::string& name);

  // Server state values ("" when unset).
  std::string State(const std::string& key);
  bool SetState(const std::string& key, const std::string& value);

 private:
  bool Exec(const char* sql, std::initializer_list<std::string> texts, const std::vector<std::uint8_t>* blob,
            int* changes = nullptr);
  std::mutex mu_;
  sqlite3* db_ = nullptr;
};

}  // namespace quorbis
