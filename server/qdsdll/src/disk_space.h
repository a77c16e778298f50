// The disk space of the catalog (function 5): the directory the database
// files live in, its file system's size and free space, and what the
// catalog's files take of it.
#pragma once

#include <cstdint>
#include <string>

namespace qdsdll {

struct SpaceReport {
  std::string directory;  // the reply's text
  // The reply's four doubles, in this order, all in bytes.
  double total = 0;      // size of the file system that holds the directory
  double available = 0;  // free space the server may use (blocks reserved for root excluded)
  double free = 0;       // free space in all
  double catalog = 0;    // the database files ("<name>.db" and their journals) in the directory
};

// Measures `db_dir`. False (with `out` zeroed but for the directory) when
// the directory's file system cannot be asked.
bool MeasureDiskSpace(const std::string& db_dir, SpaceReport* out);

}  // namespace qdsdll
