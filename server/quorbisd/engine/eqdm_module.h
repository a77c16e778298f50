// Module 1 of the database server, "_eqdm": the navigational engine over the
// databases under the server's database directory.
//
// What a client can rely on (statuses in status.h, texts for d_errinfo):
// - Statuses: 0 success; 1 end of set (d_findfm/lm/nm/pm past the members,
//   an empty set; d_ismember/d_isowner "no"); 2 not found (a key, record or
//   next entry that is not there, an empty index, d_crset of a free
//   address); negatives -1 to -29 for errors: -1 a malformed request (wrong
//   kinds, widths or number of arguments), -2 an unknown call number, -3 a
//   database handle not open in this session, -4/-5/-6 a record, field or
//   set selector not in the schema, -7 no current record, -8/-9 no current
//   owner/member, -10 a duplicate on a unique key, -11 a value shorter than
//   its record or field, -12 a lock time-out, -16 a call this server does
//   not offer (d_connectn 7, d_keydir 48, d_release 75, d_getchgInfo 96,
//   d_PageZeroRead 105), -29 a change refused because it would leave less
//   free disk space than the server's minimum (every call that adds data
//   asks first: d_fillnew, d_fillnewat, d_makenew, d_recwrite, d_crwrite,
//   d_keystore, d_insertkey, d_connect ...; reads and removals, which make
//   room, go on). d_rdlockmodes 67 accepts any modes and changes nothing:
//   reads are never held back. A malformed or refused call changes nothing
//   and the session goes on.
// - Results: every call that has results puts them also when it fails
//   (zero, or an empty block), so the client can always take them. Database
//   number (d_open/d_iopen), record types (d_crtype, d_cmtype, d_cotype),
//   d_keyszstate's size, d_tractive's flag and d_getDD's count and size are
//   shorts (type 6); addresses (d_crget, d_csmget, d_csoget) and d_members'
//   count unsigned longs (type 10); record, field, key and state values byte
//   blocks (type 7); d_errinfo's text and d_dict's name strings (type 15).
// - Database handles arrive in server form (the remote session id in the
//   high half); d_open hands out database numbers 1, 2, ... per session.
// - Open modes: "s" shared, "r" shared read-only, "x" or "o" exclusive; an
//   "n" may follow. Lock types: "r" shared, "w" or "x" exclusive. Locks
//   wait up to d_timeout seconds (default 10; 0 does not wait) and last
//   until freed, until d_trend/d_trabort, or until the session's last open
//   of the database is closed or the session ends.
//   A record-type lock covers all records of the type. A record locked by
//   another session, or of a type another session has locked, cannot be
//   changed or deleted, nor can a new record of such a type be made (the
//   call waits, then -12); reads are never held back. Writers of a
//   database take turns, a transaction holding the turn until it ends.
// - d_grplock: count requests of 15 bytes: 16-bit item (record type or set
//   selector), 16-bit kind (0 the record type, 1 the set, 2 the record at
//   the address, 3 the current record, 4 the set's current member, 5 its
//   current owner), 32-bit address, 32-bit database handle, 16-bit flags
//   (unused), lock type character. Granted whole or not at all.
// - Records get addresses of file number (the record type's place in its
//   schema) and slot; a slot once used is never given out again.
// - Every change outside a transaction is on the disk when its reply is
//   sent; a transaction spans the session's open databases, and a session
//   that ends in one rolls it back. Sessions end before their module.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../src/module.h"
#include "plat/clock.h"
#include "space_guard.h"
#include "storage.h"

namespace quorbis {

struct EqdmOptions {
  std::string db_dir;       // <root>/db: one SQLite file per database
  std::string schema_dir;   // one schema file per database
  AccessPolicy* access = nullptr;  // null: every user may open every database
  plat::Clock* clock = nullptr;    // lock time-outs; null: the system clock
  SpaceGuard* space = nullptr;     // asked before every change; null: no check
  eqdm::StorageConfig storage{};   // where the databases live; default SQLite files in db_dir
};

// Work on the engine's databases for the administrative side, outside any
// client's session.
class EngineAdmin {
 public:
  virtual ~EngineAdmin() = default;
  // Removes every record of the database `name` and keeps its schema: 0, or
  // the engine status of the open or the removal.
  virtual int16_t InitializeDatabase(const std::string& name) = 0;
  // The databases the schemas describe, in lower case.
  virtual std::vector<std::string> Databases() = 0;

  // The following work on a connection of their own, beside the sessions,
  // which go on meanwhile.
  // Copies one committed state of database `name` to the new file `path`
  // (see Storage::CopyTo): 0, or an engine status with `*error` set.
  virtual int16_t CopyDatabase(const std::string& name, const std::string& path, std::string* error) = 0;
  // The storage's own check of the database's files and the engine's
  // structure (database_check.h): each fault appended to `problems`. 0 when
  // the check was made (faults or not), else an engine status with a line
  // in `problems` saying why.
  virtual int16_t CheckDatabase(const std::string& name, std::vector<std::string>* problems) = 0;
  // The bytes the database takes and the records it holds.
  virtual int16_t DatabaseSize(const std::string& name, uint64_t* bytes, uint64_t* records) = 0;

  // Databases made and removed while the sessions run. Statuses: kOk,
  // kNoDatabase (no such database, or no schema file for it), kDuplicate
  // (the name is taken), kExclusive (a session has it open), kReadOnly (a
  // database of the installation's schema directory, which is not the
  // server's to change), kStorageFailed with `*error` set.
  // A new database `target` with the schema of `source`, empty and usable
  // at once; its schema is kept in <db>/schemas (kMadeSchemas).
  virtual int16_t CloneDatabase(const std::string& source, const std::string& target, std::string* error) = 0;
  // The database `name` whose schema file <name>.schema is in the schema
  // directory or in <db>/schemas but not yet in use.
  virtual int16_t AddDatabase(const std::string& name, std::string* error) = 0;
  // Takes out a database no session has open: its files and its schema go
  // into <db>/deleted/<name>-<now>/.
  virtual int16_t DeleteDatabase(const std::string& name, int64_t now, std::string* error) = 0;
  // Where the schema file of database `name` is ("" when none).
  virtual std::string SchemaFile(const std::string& name) = 0;

  // The engine's locks now, held and waited for, for the administrator.
  struct LockView {
    const void* owner = nullptr;  // ModuleSession::LockOwner of the session
    std::string database;
    std::string what;             // "record 3:17", "record type tape", "set tape_sessions", "write turn"
    bool write = false;
    bool waiting = false;         // waited for, not held
  };
  virtual std::vector<LockView> Locks() = 0;
};

// The engine module, or null with `*error` set when the schemas or the
// storage cannot be opened. `*admin` (when given) is the module's
// administrative side, valid as long as the module.
std::unique_ptr<Module> MakeEqdmModule(const EqdmOptions& options, std::string* error,
                                       EngineAdmin** admin = nullptr);

}  // namespace quorbis
