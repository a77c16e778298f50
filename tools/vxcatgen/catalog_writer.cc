/*
 * Turns tapes, sessions and items into catalog records, replacing their texts with dictionary
 * identifiers first. New records pass through Create, and both it and the dictionary lookups
 * report to Wrote, which commits a full group and begins the next. A refused commit or begin sets
 * group_failed_, which is never cleared: from then on Create and new lookups return 0. Check ok()
 * before writing, and call Commit at the end to learn whether the last group was accepted, as the
 * destructor drops that answer.
 */
#include "catalog_writer.h"

#include <cstring>

#include "recstub.h"

namespace vxcatgen {

namespace {

constexpr std::int16_t kTapeRecord = 10000;
constexpr std::int16_t kSessionRecord = 10001;
constexpr std::int16_t kDataRecord = 10000;
constexpr std::int32_t kTapeNumberKey = 32;
constexpr std::int32_t kSessionNumberKey = 1018;
constexpr const char* kTransactionId = "vxcatgen";

// A database that cannot be opened becomes 0, which ok() reports and the destructor skips.
std::uint32_t Open(const char* name, std::int16_t session) {
  std::uint32_t db = 0;
  return d_open(name, "s", session, &db) == 0 ? db : 0;
}

}  // namespace

CatalogWriter::CatalogWriter(std::int16_t session)
    : session_(session),
      tape_db_(Open("vxtape", session)),
      data_db_(Open("vxtpsdat", session)),
      string_db_(Open("vxobject", session)) {
  std::uint16_t highest = 0;
  // The last key in order is the highest number in use. With no tapes the move to it fails and
  // next_tape_ stays 0, so the first tape gets number 1.
  if (tape_db_ && d_keylast(kTapeNumberKey, tape_db_) == 0 && d_keyread(kTapeNumberKey, &highest, tape_db_) == 0)
    next_tape_ = highest;
  if (tape_db_ && d_keylast(kSessionNumberKey, tape_db_) == 0 && d_keyread(kSessionNumberKey, &highest, tape_db_) == 0)
    last_session_ = highest;
}

CatalogWriter::~CatalogWriter() {
  Commit();  // a database cannot be closed inside a transaction
  for (std::uint32_t db : {tape_db_, data_db_, string_db_})
    if (db) d_iclose(db);
}

bool CatalogWriter::GroupWrites(std::uint32_t records) {
  if (!Commit()) return false;
  // Set after Commit, which resets the size to 0.
  group_size_ = records;
  in_group_ = 0;
  if (records == 0) return true;
  in_transaction_ = d_trbegin(kTransactionId, session_) == 0;
  return in_transaction_;
}

bool CatalogWriter::Commit() {
  if (in_transaction_) {
    in_transaction_ = false;
    group_failed_ = group_failed_ || d_trend(session_) != 0;
  }
  group_size_ = 0;
  return !group_failed_;
}

void CatalogWriter::Wrote() {
  // With a group size of 3 the third record commits and opens a new transaction. Outside a
  // transaction nothing is counted.
  if (!in_transaction_ || ++in_group_ < group_size_) return;
  in_group_ = 0;
  // The server ends the transaction even when its commit fails.
  in_transaction_ = false;
  if (d_trend(session_) != 0) {
    group_failed_ = true;
    return;
  }
  in_transaction_ = d_trbegin(kTransactionId, session_) == 0;
  group_failed_ = !in_transaction_;
}

std::uint32_t CatalogWriter::Create(std::int16_t record, const void* data, std::uint32_t db, bool want_address) {
  // After a failed commit nothing more is written: the catalog would miss
  // records that later ones refer to.
  if (group_failed_ || d_fillnew(record, data, db) != 0) return 0;
  std::uint32_t address = 1;  // any non-zero value when not asked for
  if (want_address) d_crget(&address, db);
  // Inside a transaction the new record's lock lasts until its commit.
  if (!in_transaction_) d_crfree(db);
  Wrote();
  return address;
}

std::uint16_t CatalogWriter::AddTape(const char* name, std::uint16_t id_a, std::uint16_t id_b, bool erased,
                                     const char* text) {
  VXDBTapeRecord tape{};
  // The number is taken for good only after Create succeeds, so a failed write leaves no gap.
  tape.tape_number = static_cast<std::uint16_t>(next_tape_ + 1);
  // strncpy fills the rest of the field with zeros, but a name as long as the field gets no
  // terminator.
  std::strncpy(tape.name, name, sizeof tape.name);
  tape.id_a = id_a;
  tape.id_b = id_b;
  std::strncpy(tape.text, text, sizeof tape.text);
  tape.erase_date = erased ? 0x5A21 : 0;  // 1 January 2025
  if (Create(kTapeRecord, &tape, tape_db_) == 0) return 0;
  return ++next_tape_;
}

std::uint32_t CatalogWriter::AddSession(VXDBSessionRecord record, const std::string& host, const std::string& path) {
  record.host_id = String(host);
  record.path_id = String(path);
  // AddItem files items under their directory's joined path text, so the top directory's text
  // needs an identifier as well as the bare path.
  String(TopDirectory(host, path));
  if (!record.host_id || !record.path_id) return 0;
  return AddSessionRecord(record);
}

std::uint32_t CatalogWriter::AddSessionRecord(const VXDBSessionRecord& record) {
  return Create(kSessionRecord, &record, tape_db_);
}

std::string CatalogWriter::AddItem(std::uint16_t session, std::uint8_t session_type, const std::string& directory,
                                   const std::string& name, std::uint8_t kind, std::uint32_t d8, std::uint32_t d12,
                                   std::uint32_t d16) {
  VXDBDataRecord r{};
  r.session_number = session;
  r.path_id = String(directory);
  // Keeps the low 16 bits of the identifier: 70000 is stored as 70000 - 65536 = 4464.
  r.path_low = static_cast<std::uint16_t>(r.path_id);
  r.first_name_id = r.second_name_id = Name(name);
  r.first_name_low = r.second_name_low = static_cast<std::uint16_t>(r.first_name_id);
  r.kind = kind;
  r.d8 = d8;
  r.d12 = d12;
  r.d16 = d16;
  Create(kDataRecord, &r, data_db_, false);
  std::string path = ItemPath(directory, session_type, name);
  if (kind == 6) String(path);  // its items are looked up by it
  return path;
}

std::uint32_t CatalogWriter::AddDataRecord(const VXDBDataRecord& record) {
  return Create(kDataRecord, &record, data_db_);
}

std::uint32_t CatalogWriter::String(const std::string& text) {
  // One lookup finds the text or adds it with 0. A 0 means not resolved yet, so a failed text is
  // tried again next time, while a known one costs no call to the server.
  auto [it, added] = strings_.try_emplace(text, 0);
  if (!added && it->second != 0) return it->second;
  it->second = group_failed_ ? 0 : VXDBGetStringID(string_db_, text.c_str());
  // Counted whether or not the text was new to the catalog, so a group may hold fewer new records
  // than its size.
  if (it->second) Wrote();
  return it->second;
}

std::uint32_t CatalogWriter::Name(const std::string& text) {
  auto [it, added] = names_.try_emplace(text, 0);
  if (!added && it->second != 0) return it->second;
  // Inside a transaction no other session writes until the commit, so the
  // dictionary's set locks would only cost round trips.
  it->second = group_failed_     ? 0
               : in_transaction_ ? VXDBGetNameIDNoLock(data_db_, text.c_str())
                                 : VXDBGetNameID(data_db_, text.c_str());
  if (it->second) Wrote();
  return it->second;
}

std::string CatalogWriter::TopDirectory(const std::string& host, const std::string& path) {
  // A host that starts with two backslashes is joined with a backslash, others with a slash:
  // "ALPHA" and "C:" give "ALPHA/C:".
  bool unc = host.size() >= 2 && host[0] == '\\' && host[1] == '\\';
  return host + (unc ? '\\' : '/') + path;
}

std::string CatalogWriter::ItemPath(const std::string& directory, std::uint8_t session_type, const std::string& name) {
  // The session type decides the separator, and this text is a lookup key, so it must match the
  // listings' join exactly. For a type other than 23 or 24, "ALPHA/C:" and "DOCS" give
  // "ALPHA/C:\DOCS".
  char separator = session_type == 23 ? ':' : session_type == 24 ? '/' : '\\';
  return directory + separator + name;
}

}  // namespace vxcatgen
