// Small helpers over SQLite statements for the server's catalogue.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorbis::sql {

struct Finalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// Null when the SQL does not compile, so test the result before stepping it. The -1 makes SQLite
// read up to the terminating zero.
inline Statement Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return nullptr;
  return Statement(s);
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so `text` may go before the statement runs.
// Parameters count from 1, columns from 0.
inline void BindText(sqlite3_stmt* s, int at, const std::string& text) {
  sqlite3_bind_text(s, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// An empty vector may have a null data(), which SQLite binds as NULL; ColumnBlob reads that back
// as empty.
inline void BindBlob(sqlite3_stmt* s, int at, const std::vector<std::uint8_t>& bytes) {
  sqlite3_bind_blob(s, at, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

inline std::vector<std::uint8_t> ColumnBlob(sqlite3_stmt* s, int at) {
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, at));
  return p ? std::vector<std::uint8_t>(p, p + sqlite3_column_bytes(s, at)) : std::vector<std::uint8_t>();
}

inline std::string ColumnText(sqlite3_stmt* s, int at) {
  const unsigned char* t = sqlite3_column_text(s, at);
  return t ? reinterpret_cast<const char*>(t) : "";
}

}  // namespace quorbis::sql
