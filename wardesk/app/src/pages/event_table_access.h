// The manager's side of the event table <EVENTLOG>\ALRECORD.TBL: every
// operation opens the table, does its work and closes it again. The
// service records alerts into the same table at any time, so nothing here
// keeps another program out of it.
#pragma once

#include <cstdint>
#include <string>

#include "common/event_table.h"
#include "plat/platform.h"

namespace wardesk {

class EventTableAccess {
 public:
  explicit EventTableAccess(const plat::Platform& platform);

  // The event directory (Windows path) and the table in it.
  const std::string& directory() const { return directory_; }
  const std::string& table_path() const { return table_path_; }

  // Creates a missing table holding a zero header; an existing one, even a
  // damaged one, is left as it is.
  void EnsureEventTable() const;
  // The header as far as the table holds it (the rest zero); a missing
  // table is created and reads as zero.
  alertcommon::EventTableHeader ReadEventHeader() const;
  // True only when all 256 bytes of the slot were read.
  bool ReadEventEntry(int slot, alertcommon::EventEntry* entry) const;
  // Writes the three counters (the rest of the header is the table's own).
  bool WriteEventCounters(const alertcommon::EventTableHeader& header) const;
  bool WriteEventEntry(int slot, const std::uint8_t* block) const;
  // Returns an entry in use to free: lowers its group's counter (never
  // below 0; not for an entry the service has only claimed), deletes its
  // text file and writes zeros over the slot. An entry not in use is left
  // alone.
  void ClearEventEntry(int slot) const;

  // The native path of an entry's text file, or "" for a name that is not
  // one plain file name of the event directory.
  std::string TextFilePath(const std::string& file_name) const;

 private:
  bool WriteAt(std::int64_t offset, const std::uint8_t* data, std::size_t size) const;

  const plat::Platform& platform_;
  std::string directory_;
  std::string table_path_;
  std::string native_;
};

}  // namespace wardesk
