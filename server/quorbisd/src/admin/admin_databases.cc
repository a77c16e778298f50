// Databases, their files and their users. The database record: name (10),
// then path (13), mode, size, family (8), flags, kind; a file entry: name
// (16) and device (10). The databases the server's schemas describe are
// listed too, with a record of their name alone until one is added.
#include <algorithm>
#include <cstring>

#include "admin_functions.h"
#include "database_rights.h"
#include "eqdm_module.h"
#include "server_log.h"
#include "status.h"

namespace quorbis::admin {
namespace {

constexpr std::size_t kDbRecord = 42, kDbNameSize = 10;
// 16 bytes of name and 10 of device make the 26, so the device starts at kFileNameSize.
constexpr std::size_t kFileEntry = 26, kFileNameSize = 16;
constexpr std::size_t kUserNameSize = 15;

bool TakeName(AdminRequest& r, std::string* name) { return r.Text(name) && !name->empty(); }

// Whether the engine itself has the database, in any letter case. Without an engine the answer is
// no, and callers then work on the catalogue alone.
bool InEngine(AdminRequest& r, const std::string& name) {
  if (!r.server.engine_admin) return false;
  for (const std::string& n : r.server.engine_admin->Databases())
    if (strcasecmp(n.c_str(), name.c_str()) == 0) return true;
  return false;
}

// The administrative status of an engine status of making or removing a
// database.
std::int16_t FromEngine(std::int16_t rc) {
  // Statuses without a case of their own become kStoreFailed, so no unmapped engine code reaches
  // the client from the callers that use this.
  switch (rc) {
    case eqdm::kOk: return 0;
    case eqdm::kNoDatabase: return kNoSuchEntry;
    case eqdm::kDuplicate: return kAlreadyExists;
    case eqdm::kExclusive: return kDatabaseInUse;
    case eqdm::kReadOnly: return kInstalledDatabase;
    case eqdm::kBadRequest: return kBadArguments;
    case eqdm::kNotSupported: return kUnknownFunction;
    default: return kStoreFailed;
  }
}

LogWho Who(AdminRequest& r) { return {r.caller.remote_session, r.caller.user}; }

std::vector<std::string> EngineDatabases(AdminRequest& r) {
  return r.server.engine_admin ? r.server.engine_admin->Databases() : std::vector<std::string>();
}

// Unlike InEngine, this also accepts a database that has only a catalogue record. Rights can
// therefore be given before the engine has the database, or without an engine at all.
bool Known(AdminRequest& r, const std::string& name) {
  if (r.server.store->Has(kDatabaseKind, name)) return true;
  // std::find below compares exactly, so the name is lowered first; this relies on the engine
  // giving its names in lower case.
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  auto names = EngineDatabases(r);
  return std::find(names.begin(), names.end(), lower) != names.end();
}

// Every database by name: the catalogue's records and the engine's.
std::vector<Entry> AllDatabases(AdminRequest& r) {
  // Catalogue records come first and win: an engine database is added only if no record has its
  // name in any letter case, so one that is in both is listed once, with its full record.
  std::vector<Entry> all = r.server.store->List(kDatabaseKind);
  for (const std::string& name : EngineDatabases(r)) {
    bool listed = std::any_of(all.begin(), all.end(), [&](const Entry& e) {
      return strcasecmp(e.name.c_str(), name.c_str()) == 0;
    });
    if (listed) continue;
    Entry e{"", name, Bytes(kDbRecord, 0)};
    SetFieldText(&e.data, 0, kDbNameSize, name);
    all.push_back(e);
  }
  // The order matters beyond looks: DbInitfile takes a position in this list as the number of a
  // database.
  std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) {
    return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
  });
  return all;
}

// Replaces the whole file list of a database. Bytes at the end that do not fill an entry are
// dropped: of 60 bytes, the entries at 0 and 26 are kept, and the last 8 are left out.
void PutFiles(AdminRequest& r, const std::string& db, const Bytes& files) {
  r.server.store->RemoveEntries(kDbFileEntry, db);
  for (std::size_t at = 0; at + kFileEntry <= files.size(); at += kFileEntry) {
    Bytes entry(files.begin() + static_cast<std::ptrdiff_t>(at), files.begin() + static_cast<std::ptrdiff_t>(at + kFileEntry));
    r.server.store->PutEntry(kDbFileEntry, {db, FieldText(entry, 0, kFileNameSize), entry});
  }
}

// Shared by DbAdd and DbModify. The engine comes first and the catalogue second, so a database
// that the engine cannot make gets no record.
std::int16_t ChangeDatabase(AdminRequest& r, bool add) {
  Bytes record, files;
  std::int16_t length = 0;
  if (!r.Record(kDbRecord, &record) || !r.Block(&files) || !r.Short(&length) || !r.End()) return kBadArguments;
  const std::string name = FieldText(record, 0, kDbNameSize);
  if (name.empty()) return kBadArguments;
  // The length can only shorten the block: 52 keeps two entries of a 60-byte block. Read as
  // unsigned, a length of -1 is 65535, which the min cuts to the size of the block.
  files.resize(std::min<std::size_t>(files.size(), static_cast<std::uint16_t>(length)));
  if (!add && !r.server.store->Has(kDatabaseKind, name)) return kNoSuchEntry;
  // A new name whose schema file is there: the database is made at once.
  if (add && r.server.engine_admin && !InEngine(r, name) && !r.server.store->Has(kDatabaseKind, name) &&
      !r.server.engine_admin->SchemaFile(name).empty()) {
    // Reached only for a new name with a schema file. Without such a file an add just writes the
    // record.
    std::string error;
    std::int16_t rc = FromEngine(r.server.engine_admin->AddDatabase(name, &error));
    if (rc != 0) {
      r.server.log->Warning("database " + Shown(name) + " cannot be made: " + error, Who(r));
      return rc;
    }
    r.server.log->Info("database " + Shown(name) + " made from its schema file", Who(r));
  }
  // The last argument lets Put replace a record, which only a modify may do. An add of a name that
  // has a record fails here and is answered with kAlreadyExists.
  if (!r.server.store->Put(kDatabaseKind, name, record, !add))
    return r.server.store->Has(kDatabaseKind, name) ? kAlreadyExists : kStoreFailed;
  // A modify with an empty block leaves the files as they are. An add stores the list even when it
  // is empty, which clears entries left under that name.
  if (add || !files.empty()) PutFiles(r, name, files);
  return 0;
}

// Builds one line of a user listing: a name field of `size` bytes followed by the encoded rights.
// ShowDbUsers puts a 15-byte user name in it, ShowUserDbs a 10-byte database name.
Bytes UserEntry(const std::string& name, std::size_t size, const DbUserRights& rights) {
  Bytes e(size, 0);
  SetFieldText(&e, 0, size, name);
  Bytes r = EncodeRights(rights);
  e.insert(e.end(), r.begin(), r.end());
  return e;
}

// Takes the parameters in the order they were sent. The flags are read only to get to the size
// behind them and are then dropped. Unlike TakeName, this lets an empty name through.
bool TakeListing(AdminRequest& r, std::string* name, std::int16_t* first, std::int16_t* size) {
  std::int16_t flags = 0;
  return r.Text(name) && r.Short(first) && r.Short(&flags) && r.Short(size) && r.End();
}

// Hands the status of InitializeDatabase on as it is; FromEngine is for making and removing
// databases.
std::int16_t Initialize(AdminRequest& r, const std::string& name) {
  if (!r.server.engine_admin) return kNoSuchEntry;
  std::int16_t rc = r.server.engine_admin->InitializeDatabase(name);
  if (rc == 0) r.server.log->Info("database " + Shown(name) + " initialized by " + Shown(r.caller.user));
  return rc;
}

}  // namespace

std::int16_t DbAdd(AdminRequest& r) { return ChangeDatabase(r, true); }
std::int16_t DbModify(AdminRequest& r) { return ChangeDatabase(r, false); }

// A database of the engine goes out of use and its files into
// <db>/deleted/; its catalogue records go too.
std::int16_t DbDel(AdminRequest& r) {
  std::string name;
  if (!TakeName(r, &name) || !r.End()) return kBadArguments;
  // Has to be asked before the deletion, since the engine no longer lists the database afterwards
  // and the last check still needs the answer.
  const bool in_engine = InEngine(r, name);
  if (in_engine) {
    std::string error;
    // Without a clock the deletion is stamped with 0.
    const std::int64_t now = r.server.clock ? r.server.clock->UnixSeconds() : 0;
    // If the engine refuses, for example because the database is in use, the function returns here
    // and the catalogue keeps its record, files and users.
    std::int16_t rc = FromEngine(r.server.engine_admin->DeleteDatabase(name, now, &error));
    if (rc != 0) {
      if (!error.empty()) r.server.log->Error("database " + Shown(name) + " cannot be removed: " + error, Who(r));
      return rc;
    }
    r.server.log->Info("database " + Shown(name) + " removed into " + r.server.settings.db_dir + "/deleted", Who(r));
  }
  // Remove is tried in either case. That it finds no record is an error only if the engine did not
  // have the database either.
  if (!r.server.store->Remove(kDatabaseKind, name) && !in_engine) return kNoSuchEntry;
  r.server.store->RemoveEntries(kDbFileEntry, name);
  r.server.store->RemoveEntries(kDbUserEntry, name);
  return 0;
}

std::int16_t DbGet(AdminRequest& r) {
  std::string name;
  if (!TakeName(r, &name) || !r.End()) return kBadArguments;
  for (const Entry& e : AllDatabases(r))
    if (strcasecmp(e.name.c_str(), name.c_str()) == 0) {
      r.PutBytes(e.data);
      return 0;
    }
  return kNoSuchEntry;
}

std::int16_t ShowDbs(AdminRequest& r) {
  std::int16_t first = 0, flags = 0, size = 0;
  if (!r.Short(&first) || !r.Short(&flags) || !r.Short(&size) || !r.End()) return kBadArguments;
  std::vector<Bytes> entries;
  for (const Entry& e : AllDatabases(r)) entries.push_back(e.data);
  return PutListing(r, entries, first, static_cast<std::uint16_t>(size));
}

std::int16_t ShowDbFiles(AdminRequest& r) {
  std::string name;
  std::int16_t first = 0, size = 0;
  if (!TakeListing(r, &name, &first, &size)) return kBadArguments;
  std::vector<Bytes> entries;
  for (const Entry& e : r.server.store->Entries(kDbFileEntry, name)) entries.push_back(e.data);
  return PutListing(r, entries, first, static_cast<std::uint16_t>(size));
}

std::int16_t DbInit(AdminRequest& r) {
  std::string name;
  if (!TakeName(r, &name) || !r.End()) return kBadArguments;
  return Initialize(r, name);
}

std::int16_t DbInitfile(AdminRequest& r) {
  std::int16_t number = 0;
  if (!r.Short(&number) || !r.End()) return kBadArguments;
  std::vector<Entry> all = AllDatabases(r);
  // Numbers count from 1 in the sorted list of AllDatabases, the one ShowDbs gives out. With three
  // databases, 1 to 3 are valid. Adding or removing a database can shift the numbers of those
  // after it.
  if (number < 1 || static_cast<std::size_t>(number) > all.size()) return kNoSuchEntry;
  return Initialize(r, all[static_cast<std::size_t>(number) - 1].name);
}

// Of a database of the engine: a new empty one with its schema, usable at
// once. The catalogue's record, files (moved to `device` when given) and
// users of the source are copied under the target's name.
std::int16_t DbClone(AdminRequest& r) {
  std::string source, target, device;
  std::int16_t value = 0;
  // The target may have at most 9 characters, one less than its field in the record. Only the
  // device may be left out.
  if (!TakeName(r, &source) || !TakeName(r, &target) || !r.MaybeText(&device) || !r.Short(&value) || !r.End() ||
      target.size() >= kDbNameSize)
    return kBadArguments;
  Bytes record;
  const bool has_record = r.server.store->Get(kDatabaseKind, source, &record);
  const bool in_engine = InEngine(r, source);
  if (!has_record && !in_engine) return kNoSuchEntry;
  // A name counts as used if either side has it, since a catalogue record can exist without an
  // engine database and the other way round.
  if (r.server.store->Has(kDatabaseKind, target) || InEngine(r, target)) return kAlreadyExists;
  if (in_engine) {
    std::string error;
    std::int16_t rc = FromEngine(r.server.engine_admin->CloneDatabase(source, target, &error));
    if (rc != 0) {
      if (!error.empty()) r.server.log->Error("database " + Shown(target) + " cannot be made: " + error, Who(r));
      return rc;
    }
    r.server.log->Info("database " + Shown(target) + " made with the schema of " + Shown(source), Who(r));
  }
  if (!has_record) return 0;
  // The record is a copy of the source's, so the name inside it has to be changed as well as the
  // key it is stored under.
  SetFieldText(&record, 0, kDbNameSize, target);
  if (!r.server.store->Put(kDatabaseKind, target, record, false)) return kAlreadyExists;
  // Each entry is a copy that gets the target as its owner; the entries of the source stay as they
  // are. Only file entries have a device field, so the new device is written to those alone.
  for (const char* kind : {kDbFileEntry, kDbUserEntry})
    for (Entry e : r.server.store->Entries(kind, source)) {
      e.owner = target;
      if (kind == kDbFileEntry && !device.empty()) SetFieldText(&e.data, kFileNameSize, 10, device);
      r.server.store->PutEntry(kind, e);
    }
  return 0;
}

// Finds files by database name or, when none is given, by the path in the database records, which
// starts right after the 10-byte name. The reply is one block of 16-byte names, without devices,
// and then their count.
std::int16_t GetDbdFilenames(AdminRequest& r) {
  std::string db, dir, file;
  if (!r.MaybeText(&db) || !r.MaybeText(&dir) || !r.Text(&file) || !r.End()) return kBadArguments;
  Bytes block;
  std::int16_t count = 0;
  std::vector<Entry> files;
  if (!db.empty()) {
    files = r.server.store->Entries(kDbFileEntry, db);
  } else {
    // Goes through the catalogue's own records, not AllDatabases: those added for the engine hold
    // nothing but a name, so they have no path to compare.
    for (const Entry& e : r.server.store->List(kDatabaseKind))
      if (FieldText(e.data, kDbNameSize, 13) == dir)
        for (const Entry& f : r.server.store->Entries(kDbFileEntry, e.name)) files.push_back(f);
  }
  for (const Entry& f : files) {
    Bytes name(kFileNameSize, 0);
    SetFieldText(&name, 0, kFileNameSize, f.name);
    block.insert(block.end(), name.begin(), name.end());
    ++count;
  }
  r.PutBytes(std::move(block));
  r.PutShort(count);
  return 0;
}

std::int16_t DbUserAdd(AdminRequest& r) {
  std::string db, user;
  DbUserRights rights;
  if (!TakeName(r, &db) || !TakeName(r, &user) || !r.Short(&rights.rights) || !r.Short(&rights.value) || !r.End())
    return kBadArguments;
  // The user is checked before the database, so a request with both unknown is answered with
  // kUnknownUser.
  if (!r.server.catalog->HasUser(user)) return kUnknownUser;
  if (!Known(r, db)) return kNoSuchEntry;
  return r.server.store->PutEntry(kDbUserEntry, {db, user, EncodeRights(rights)}) ? 0 : kStoreFailed;
}

std::int16_t DbUserDel(AdminRequest& r) {
  std::string db, user;
  // Tells whether a user name was sent at all. It decides between removing one entry, which has to
  // exist, and removing all of the database's users, where finding none is not reported as
  // kNoSuchEntry.
  bool one = false;
  if (!TakeName(r, &db) || !r.MaybeText(&user, &one) || !r.End()) return kBadArguments;
  // Without a user name: every user of the database.
  if (!one) return r.server.store->RemoveEntries(kDbUserEntry, db) ? 0 : kStoreFailed;
  return r.server.store->RemoveEntry(kDbUserEntry, db, user) ? 0 : kNoSuchEntry;
}

std::int16_t DbUserGet(AdminRequest& r) {
  std::string db, user;
  if (!TakeName(r, &db) || !TakeName(r, &user) || !r.End()) return kBadArguments;
  Entry e;
  if (!r.server.store->GetEntry(kDbUserEntry, db, user, &e)) return kNoSuchEntry;
  // Only the stored rights go back, without the name field that the listings put in front.
  r.PutBytes(e.data);
  return 0;
}

std::int16_t ShowDbUsers(AdminRequest& r) {
  std::string db;
  std::int16_t first = 0, size = 0;
  if (!TakeListing(r, &db, &first, &size)) return kBadArguments;
  std::vector<Bytes> entries;
  for (const Entry& e : r.server.store->Entries(kDbUserEntry, db))
    entries.push_back(UserEntry(e.name, kUserNameSize, DecodeRights(e.data)));
  return PutListing(r, entries, first, static_cast<std::uint16_t>(size));
}

std::int16_t ShowUserDbs(AdminRequest& r) {
  std::string user;
  std::int16_t first = 0, size = 0;
  if (!TakeListing(r, &user, &first, &size)) return kBadArguments;
  std::vector<Bytes> entries;
  // User entries are kept with the database as owner and the user as name. This looks them up by
  // name across all databases, so the owner is what each line shows.
  for (const Entry& e : r.server.store->EntriesNamed(kDbUserEntry, user))
    entries.push_back(UserEntry(e.owner, kDbNameSize, DecodeRights(e.data)));
  return PutListing(r, entries, first, static_cast<std::uint16_t>(size));
}

}  // namespace quorbis::admin
