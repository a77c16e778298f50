// Users and logins. The user record: name (15), password (8), privilege
// ('A' an administrator), group (10). Passwords are kept as salted hashes;
// a user's record never carries one back.
#include "admin_store.h"
#include "admin_functions.h"
#include "catalog.h"
#include "plat/text.h"
#include "server_log.h"

namespace quorbis::admin {
namespace {

// The fields lie end to end: name 0 to 14, password 15 to 22, privilege 23, group 24 to 33.
// Clients send and receive these bytes, so no offset can change alone.
constexpr std::size_t kUserRecord = 34;
constexpr std::size_t kNameAt = 0, kNameSize = 15, kPasswordAt = 15, kPasswordSize = 8, kPrivilegeAt = 23,
                      kGroupAt = 24, kGroupSize = 10;
static_assert(kGroupAt + kGroupSize == kUserRecord, "the group ends the user record");
constexpr char kAdministrator = 'A';
constexpr const char* kLoginsDisabled = "LoginsDisabled";

// Serves UserAdd and UserModify, which share one request form. An empty password passes here, as
// only the callers know whether they need one; an empty name does not.
bool TakeUser(AdminRequest& r, UserInfo* user, std::string* password) {
  Bytes record;
  if (!r.Record(kUserRecord, &record) || !r.End()) return false;
  user->name = FieldText(record, kNameAt, kNameSize);
  *password = FieldText(record, kPasswordAt, kPasswordSize);
  // Only an exact 'A' makes an administrator; any other byte, a lower-case 'a' included, is an
  // ordinary user.
  user->administrator = record[kPrivilegeAt] == kAdministrator;
  user->group = FieldText(record, kGroupAt, kGroupSize);
  return !user->name.empty();
}

Bytes UserRecord(const UserInfo& u) {
  // The password bytes stay zero, as nothing below fills them.
  Bytes record(kUserRecord, 0);
  SetFieldText(&record, kNameAt, kNameSize, u.name);
  record[kPrivilegeAt] = u.administrator ? kAdministrator : 'U';
  SetFieldText(&record, kGroupAt, kGroupSize, u.group);
  return record;
}

// A plain -1 falls in the range ErrInfo looks up as engine statuses, so it is turned into a status
// with its own text. Other results pass unchanged.
std::int16_t Stored(std::int16_t rc) { return rc == -1 ? kStoreFailed : rc; }

}  // namespace

std::int16_t UserAdd(AdminRequest& r) {
  UserInfo user;
  std::string password;
  if (!TakeUser(r, &user, &password) || password.empty()) return kBadArguments;
  std::int16_t rc = Stored(r.server.catalog->AddUser(user, password));
  if (rc == 0) r.server.log->Info("user " + Shown(user.name) + " added by " + Shown(r.caller.user));
  return rc;
}

std::int16_t UserModify(AdminRequest& r) {
  UserInfo user;
  std::string password;
  if (!TakeUser(r, &user, &password)) return kBadArguments;
  if (!r.caller.administrator) {
    // An ordinary user changes the own password and nothing else: the
    // record must name the caller and keep its privilege and group.
    UserInfo own;
    // The name is compared without case, the group exactly. The stored account is read afresh, so
    // the check does not rest on what the record claims.
    if (!plat::EqualsIgnoreCase(user.name, r.caller.user) || !r.server.catalog->GetUser(r.caller.user, &own) ||
        user.administrator || user.group != own.group)
      return kNotAdministrator;
    if (password.empty()) return kBadArguments;
    // From here the stored account is used, so the name keeps its stored spelling and only the
    // password comes from the request.
    user = own;
  }
  std::int16_t rc = Stored(r.server.catalog->ModifyUser(user, password));
  // An administrator may send an empty password to change other fields; the log then has no line
  // about a password.
  if (rc == 0 && !password.empty())
    r.server.log->Info("password of user " + Shown(user.name) + " changed by " + Shown(r.caller.user));
  return rc;
}

std::int16_t UserDel(AdminRequest& r) {
  std::string name;
  if (!r.Text(&name) || !r.End()) return kBadArguments;
  // An administrator keeps the own account, so the server keeps one.
  if (plat::EqualsIgnoreCase(name, r.caller.user)) return kOwnAccount;
  // The account goes first, and its database entries only once that has succeeded, so a failed
  // deletion leaves the user's entries in place.
  std::int16_t rc = Stored(r.server.catalog->DeleteUser(name));
  if (rc == 0) {
    // EntriesNamed returns a copy and has released the store's lock, so entries can be removed
    // inside the loop.
    for (const Entry& e : r.server.store->EntriesNamed(kDbUserEntry, name))
      r.server.store->RemoveEntry(kDbUserEntry, e.owner, name);
  }
  return rc;
}

std::int16_t UserGet(AdminRequest& r) {
  std::string name;
  if (!r.Text(&name) || !r.End()) return kBadArguments;
  UserInfo user;
  if (!r.server.catalog->GetUser(name, &user)) return kUnknownUser;
  r.PutBytes(UserRecord(user));
  return 0;
}

std::int16_t ShowUsers(AdminRequest& r) {
  std::int16_t first = 0, flags = 0, size = 0;
  // `flags` has no effect on the listing but must be read to reach the size and the session id.
  if (!r.Short(&first) || !r.Short(&flags) || !r.Short(&size) || !r.End()) return kBadArguments;
  std::vector<Bytes> entries;
  for (const UserInfo& u : r.server.catalog->Users()) entries.push_back(UserRecord(u));
  // The cast lets a client ask for more than 32767 bytes: a short of -1 becomes 65535, room for
  // 1927 records of 34 bytes.
  return PutListing(r, entries, first, static_cast<std::uint16_t>(size));
}

std::int16_t LoginDisable(AdminRequest& r) {
  if (!r.End()) return kBadArguments;
  // The state is stored before the log line is written, so the log never reports a change that was
  // not kept.
  if (!r.server.store->SetState(kLoginsDisabled, "1")) return kStoreFailed;
  r.server.log->Info("logins disabled by " + Shown(r.caller.user));
  return 0;
}

std::int16_t LoginEnable(AdminRequest& r) {
  if (!r.End()) return kBadArguments;
  if (!r.server.store->SetState(kLoginsDisabled, "")) return kStoreFailed;
  r.server.log->Info("logins enabled by " + Shown(r.caller.user));
  return 0;
}

// Only "1" disables logins. An unset state reads as "", so logins are open until LoginDisable is
// called, and the stored value outlasts a restart.
bool LoginsDisabled(AdminStore& store) { return store.State(kLoginsDisabled) == "1"; }

}  // namespace quorbis::admin
