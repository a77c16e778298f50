// Writes catalog records the way the backup programs do: tapes, sessions,
// and the directories and files of a session, with their names and paths
// in the dictionaries. Used by vxcatgen and by the listings' tests.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "catclient.h"

namespace vxcatgen {

class CatalogWriter {
 public:
  // Opens the catalog databases on `session` (a login of the caller's).
  explicit CatalogWriter(std::int16_t session);
  ~CatalogWriter();
  CatalogWriter(const CatalogWriter&) = delete;
  CatalogWriter& operator=(const CatalogWriter&) = delete;

  bool ok() const { return tape_db_ && data_db_ && string_db_; }

  // Groups the records written from now on into transactions of about
  // `records` each: one durable commit per group instead of one per
  // record, which is what makes large catalogs quick to write. 0 commits
  // the open group and writes each record on its own again. False when the
  // server refused to begin or commit.
  bool GroupWrites(std::uint32_t records);
  // Commits the open group (if any) and ends grouping; false when the
  // server refused this or an earlier group's commit.
  bool Commit();
  std::uint32_t string_db() const { return string_db_; }
  std::uint32_t data_db() const { return data_db_; }
  // The highest session number in the catalog when the writer opened it
  // (0 for none): new sessions take the numbers after it.
  std::uint16_t last_session() const { return last_session_; }

  // A tape record with the next free tape number; 0 on failure.
  std::uint16_t AddTape(const char* name, std::uint16_t id_a, std::uint16_t id_b, bool erased,
                        const char* text = "");
  // A session record with these values; its host and path texts are put
  // in the string dictionary. Returns its address, 0 on failure.
  std::uint32_t AddSession(VXDBSessionRecord record, const std::string& host, const std::string& path);
  // Writes a session record as it is (damaged ones too); its address.
  std::uint32_t AddSessionRecord(const VXDBSessionRecord& record);
  // A directory (kind 6) or file (kind 7) of `session` in directory
  // `directory` (a path text). Returns the item's own path text.
  std::string AddItem(std::uint16_t session, std::uint8_t session_type, const std::string& directory,
                      const std::string& name, std::uint8_t kind, std::uint32_t d8, std::uint32_t d12 = 0,
                      std::uint32_t d16 = 0);
  // Writes a data record as it is (damaged ones too); its address.
  std::uint32_t AddDataRecord(const VXDBDataRecord& record);

  std::uint32_t String(const std::string& text);
  std::uint32_t Name(const std::string& text);

  // The path text of a session's top directory, and of an item in a
  // directory, as the listings join them.
  static std::string TopDirectory(const std::string& host, const std::string& path);
  static std::string ItemPath(const std::string& directory, std::uint8_t session_type, const std::string& name);

 private:
  // Writes a new record; its address (or, when not wanted, 1), 0 on failure.
  std::uint32_t Create(std::int16_t record, const void* data, std::uint32_t db, bool want_address = true);
  // Counts one record written; commits the group when it is full.
  void Wrote();

  std::int16_t session_;
  std::uint32_t tape_db_ = 0, data_db_ = 0, string_db_ = 0;
  std::uint16_t next_tape_ = 0, last_session_ = 0;
  std::uint32_t group_size_ = 0, in_group_ = 0;
  bool in_transaction_ = false, group_failed_ = false;
  std::unordered_map<std::string, std::uint32_t> strings_, names_;
};

}  // namespace vxcatgen
