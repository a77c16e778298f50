// vxqdb: the administrator's command line for the catalog database server,
// over the administrative API. The password comes from standard input,
// never from the command line.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "basekit.h"
#include "callhub.h"
#include "plat/file.h"
#include "plat/platform.h"
#include "sysops.h"
#include "tool_support.h"

namespace {

// Besides filling Options, both defaults go to CatalogLoginSetting in UpdateCatalogPassword, so
// the plain command line and the catalog client start from the same server and account.
constexpr const char* kDefaultServer = "VAULTRIX";
constexpr const char* kDefaultUser = "admin";

// A new command needs four things: its lines here, its name in kKnown, its argument count in Run
// and its branch there. The tests search this text for several of the entries.
const char* kOverview =
    "usage: vxqdb [--server NAME] [--user NAME] <command> [arguments]\n"
    "Shows and changes the catalog database server. The password of the user\n"
    "(default admin) is the first line of standard input; commands that set a\n"
    "password read it from the next line. --server defaults to VAULTRIX; a\n"
    "server of a mapped host is NAME@HOST.\n"
    "\n"
    "Commands:\n"
    "  users                           list the users\n"
    "  user-add NAME [--admin] [--group GROUP]\n"
    "  user-password NAME              give a user a new password (when the catalog\n"
    "                                  client logs in as NAME, its password file too)\n"
    "  user-del NAME\n"
    "  databases                       list the databases (an administrator sees\n"
    "                                  each one's size and record count)\n"
    "  db-init NAME                    empty a database, keeping its schema\n"
    "  db-add NAME                     make the database whose schema file\n"
    "                                  NAME.schema is in the schema directory (or\n"
    "                                  <root>/db/schemas) and record it, at once\n"
    "  db-clone SOURCE TARGET          make the empty database TARGET with the\n"
    "                                  schema of SOURCE, usable at once\n"
    "  db-del NAME                     remove a database no session has open: its\n"
    "                                  files go into <root>/db/deleted/ (databases\n"
    "                                  of the installation's schemas stay)\n"
    "  backup DIR                      copy every database and the catalogue, as\n"
    "                                  each stands at one moment, into DIR on the\n"
    "                                  server's machine (new or empty) while clients\n"
    "                                  go on; recorded as backup VXQnnnn. Put it\n"
    "                                  back into a stopped server with\n"
    "                                  \"quorbisd --restore DIR\"\n"
    "  backups                         list the backups the server has recorded\n"
    "                                  (name, time, databases)\n"
    "  check [DATABASE]                check every database (or one): SQLite's\n"
    "                                  integrity check, and that key entries and\n"
    "                                  set links name existing records of the right\n"
    "                                  types; exits 1 when anything is wrong\n"
    "  sessions                        who is connected: user, client process and\n"
    "                                  host, login time, open databases, open\n"
    "                                  transaction, locks held and waited for\n"
    "  rights DATABASE USER RIGHTS     give a user rights on a database (0: none)\n"
    "  families                        list the families and their values\n"
    "  family-set NAME VALUE           set a family's value (for vxdbnt the access mode)\n"
    "  modules                         list the extension modules\n"
    "  module-add NAME LIBRARY | module-del NAME\n"
    "  login-disable | login-enable    refuse or allow the logins of other users\n"
    "  version | stats | space         the server's version, statistics, free space\n"
    "  shutdown                        shut the server down\n"
    "\n"
    "Changes (everything but listing, reading and the own password) need an\n"
    "administrator; while logins are disabled only administrators log in. Any\n"
    "user may give the own account a new password with user-password. A named\n"
    "host that cannot be reached fails: another host's server is never stood in\n"
    "for by this machine's. The server's configuration record (s_configModify)\n"
    "is kept for its callers only; the server's own settings are the registry\n"
    "values of HKLM\\SOFTWARE\\Vaultrix\\Quorbis.\n";

// main fills this and makes sure that server and user are not empty and that args[0], the command,
// exists.
struct Options {
  std::string server = kDefaultServer;
  std::string user = kDefaultUser;
  std::vector<std::string> args;
};

// Fail is for what goes wrong at work (exit code 1), Usage for a wrong command line (exit code 2).
// The callers rely on neither returning: Copy, for one, goes straight on to its memcpy.
const vxtool::Cli cli("vxqdb", kOverview);

// A refusal without a session (a shutdown, a login): the server cannot be
// asked for the text of its own statuses, so those are known here.
std::string NoSessionText(int16_t status) {
  // Status -1024, for example, becomes "The function needs an administrator (-1024)". A status not
  // listed here is looked up by s_errinfo with session 0.
  const char* text = status == -1022   ? "The server serves as many sessions as it can"
                     : status == -1024 ? "The function needs an administrator"
                     : status == -1033 ? "The request names another server"
                                       : nullptr;
  // Zeroed, so that a lookup which writes nothing leaves an empty text and the number still gets
  // printed.
  char buffer[128] = {};
  if (!text) s_errinfo(status, buffer, sizeof buffer, 0);
  return std::string(text ? text : buffer) + " (" + std::to_string(status) + ")";
}

// One session for the whole command.
class Session {
 public:
  // A failed login ends the tool here, so code that holds a Session can count on a valid handle. A
  // wrong password reads "cannot log in to VAULTRIX as admin: ... (-1002). The password is wrong."
  Session(const Options& o, const std::string& password) {
    int16_t rc = s_login(o.server.c_str(), o.user.c_str(), password.c_str(), &handle_);
    if (rc != 0) {
      std::string message = "cannot log in to " + o.server + " as " + o.user + ": " + NoSessionText(rc);
      const std::string advice = vxtool::DatabaseAdvice(rc);
      if (!advice.empty()) message += ". " + advice;
      cli.Fail(message);
    }
  }
  // Runs when Run returns. Pass a Session by reference: a copy would log out the same handle a
  // second time.
  ~Session() { s_logout(handle_); }
  int16_t handle() const { return handle_; }
  // The status's text, as the server or the runtime tells it.
  std::string Text(int16_t status) const {
    // Unlike NoSessionText, this hands the session to s_errinfo.
    char text[128] = {};
    s_errinfo(status, text, sizeof text, handle_);
    return std::string(text) + " (" + std::to_string(status) + ")";
  }
  // Turns a nonzero status into the end of the tool, with `what` as the start of the message. Use
  // it only where no later step has to run after a failure; backup, which adds the server's
  // details, calls Fail itself.
  void Check(int16_t status, const std::string& what) const {
    if (status == 0) return;
    const std::string advice = vxtool::DatabaseAdvice(status);
    cli.Fail(what + ": " + Text(status) + (advice.empty() ? "" : ". " + advice));
  }

 private:
  int16_t handle_ = 0;
};

// Fills a fixed field of a server record. One byte is kept for the NUL, so a field of 8 takes 1 to
// 7 characters; an empty or longer text is a usage error rather than being cut. `what` opens that
// message.
void Copy(char* dest, std::size_t size, const std::string& text, const char* what) {
  if (text.empty() || text.size() >= size)
    cli.Usage(std::string(what) + " must have 1 to " + std::to_string(size - 1) + " characters");
  // The size()+1 brings the NUL along, and the check above has made room for it.
  std::memcpy(dest, text.c_str(), text.size() + 1);
}

// A field that is full may have no NUL, so the length is bounded by the field: 8 bytes without a
// NUL give 8 characters.
std::string Field(const char* p, std::size_t n) { return std::string(p, strnlen(p, n)); }

using Lister = int16_t (*)(int16_t, int16_t, void*, uint16_t, int16_t*, int16_t);

// Every entry of a listing, page by page.
template <typename Record>
std::vector<Record> ListAll(const Session& s, Lister list, const char* what) {
  // The number of entries collected so far is the start index of the next page. With 70 entries
  // the pages hold 32, 32 and 6, and the short one ends the loop; with 64, a third call returns 0
  // entries and ends it.
  std::vector<Record> all;
  for (;;) {
    Record page[32];
    int16_t count = 0;
    s.Check(list(static_cast<int16_t>(all.size()), 0, page, sizeof page, &count, s.handle()), what);
    if (count <= 0) break;
    // The cap keeps the copy inside page even if the reported count is larger than the 32 records
    // it holds.
    all.insert(all.end(), page, page + std::min<int16_t>(count, 32));
    if (count < 32) break;
  }
  return all;
}

// The server's own maintenance functions (quorbisd's admin_functions.h):
// module 0, an optional text argument, then the remote session id.
constexpr uint16_t kFnBackup = 80;
// Backup and check are sent with a text, the directory or the database name; the sessions and
// sizes functions are sent with the session id alone.
constexpr uint16_t kFnCheck = 81;
constexpr uint16_t kFnSessions = 82;
constexpr uint16_t kFnDatabaseSizes = 83;
// 24 * 60 * 60 seconds is one day. It is a string because setenv takes its value as text.
constexpr const char* kLongReplyWait = "86400";  // seconds, the runtime's longest

// A zero status means that both the call and the function succeeded. After a function's failure
// texts may still hold details, which backup prints.
struct ServerReply {
  int16_t status = 0;
  std::vector<std::string> texts;  // the text results, in order
  int16_t count = 0;               // a 16-bit result, when there is one
};

// Calls `function`; a failed call (transport, list) gives its status.
ServerReply CallServer(const Session& s, uint16_t function, const std::string* text) {
  // Packs the arguments, makes the call, then copies the results out of the reply one by one.
  ServerReply out;
  RpcParmList* list = nullptr;
  if (int16_t rc = newParmList(2, &list); rc != 0) return {rc, {}, 0};
  // The text goes before the session id, in the order of the format. rpc_remoteSess supplies the
  // id that is sent in place of the local handle.
  int16_t rc = text ? rpc_PutParms(list, "vxqdb", "%s %hu", text->c_str(), rpc_remoteSess(s.handle()))
                    : rpc_PutParms(list, "vxqdb", "%hu", rpc_remoteSess(s.handle()));
  if (rc != 0) return {ParmListErr(list, "vxqdb"), {}, 0};
  RpcParmList* reply = nullptr;
  // Two results: rc tells whether the call went through, out.status what the function itself
  // returned. When rc is nonzero the reply is not read and rc becomes the status.
  rc = RemProcCall(0, function, s.handle(), 1, list, &reply, &out.status);
  if (rc != 0) return {rc, {}, 0};
  for (;;) {
    // The type has to be known before the value is fetched, since a text and a number go to
    // different places. The loop ends when there is nothing more to peek at or the type is neither
    // of the two.
    uint16_t code = 0, bytes = 0;
    if (rpc_peekNextParm(reply, nullptr, &code, nullptr, nullptr, &bytes) != 0) break;
    if (code == RPC_T_STRING || code == RPC_T_BYTES) {
      const char* data = nullptr;
      if (rpc_getParm(reply, &data, nullptr) != 0) break;
      // The length is bounded by the parameter's size, so a text without a NUL is not overrun. A
      // null is kept as an empty string, because callers pick texts by position.
      out.texts.push_back(data ? std::string(data, strnlen(data, bytes)) : "");
    } else if (code == RPC_T_SHORT || code == RPC_T_USHORT) {
      // If a reply carried several 16-bit results, the last one would stay.
      if (rpc_getParm(reply, &out.count, nullptr) != 0) break;
    } else {
      break;
    }
  }
  // The texts were copied into strings above, so nothing in `out` depends on the reply any more.
  rpc_freeParmList(reply);
  return out;
}

// Lines of tab-separated fields.
std::vector<std::vector<std::string>> Rows(const std::string& text) {
  // Empty fields are kept so that columns stay in place: "a", tab, tab, "b" gives "a", "" and "b".
  // An empty text gives no rows.
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
      fields.push_back(line.substr(at, tab - at));
    // What follows the last tab, or the whole line when it has none.
    fields.push_back(line.substr(at));
    rows.push_back(fields);
  }
  return rows;
}

// A row shorter than expected reads as empty fields instead of being indexed past its end.
std::string Field(const std::vector<std::string>& row, std::size_t i) { return i < row.size() ? row[i] : ""; }

std::string LocalTime(const std::string& unix_seconds) {
  long long seconds = 0;
  // Text that is not a number from 0 to 2^40 is returned as it came, so the listing still shows
  // what the server sent.
  if (!vxtool::ParseNumber(unix_seconds, 0, 1LL << 40, &seconds)) return unix_seconds;
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// Call this after ReadSecret, which takes the first line, and before the change is sent: an
// unusable password then ends the tool with the server's record untouched.
std::string NextPassword() {
  std::string password = vxtool::ReadLine(std::cin);
  if (password.empty()) cli.Fail("the new password (the second line of standard input) is empty");
  // The limit comes from the record, so it follows a change of the field's size. sizeof does not
  // evaluate its operand, so no SysUser is made here.
  if (password.size() >= sizeof(SysUser{}.login.password))
    cli.Fail("the new password is longer than " + std::to_string(sizeof(SysUser{}.login.password) - 1) +
             " characters (the user record carries it in a field of " +
             std::to_string(sizeof(SysUser{}.login.password)) + " bytes with its NUL)");
  return password;
}



// After a password change of the account the catalog client logs in as, on
// the server it logs in to, its password file follows (0600, replaced at
// once), so the catalog tools keep working.
void UpdateCatalogPassword(const Options& o, const std::string& user, const std::string& secret) {
  const plat::Platform& platform = plat::Platform::Default();
  // Both account and server must match, ignoring case. With the setting VAULTRIX, a change made
  // through VAULTRIX@xdrhost leaves the file alone, even for the same user name.
  if (strcasecmp(vxtool::CatalogLoginSetting(platform, "UserName", kDefaultUser).c_str(), user.c_str()) != 0 ||
      strcasecmp(vxtool::CatalogLoginSetting(platform, "ServerName", kDefaultServer).c_str(), o.server.c_str()) != 0) {
    return;
  }
  const std::string path = vxtool::CatalogPasswordPath(platform.root());
  // Everything before the last slash: for a path ending in /catclient/password this is the
  // catclient directory, which is made with access for its owner only.
  const std::string dir = path.substr(0, path.rfind('/'));
  plat::Status st = plat::CreateDirectories(dir, 0700);
  if (st == plat::kSuccess) st = plat::WriteFileAtomic(path, secret + "\n", 0600);
  if (st != plat::kSuccess) {
    // The server's change is not undone, so the message has to say that the new password is
    // already in force and only the file is behind.
    cli.Fail("the server has the new password, but the catalog client's password file " + path +
             " could not be written (" + vxtool::Reason(st) + "): write it yourself (umask 077)");
  }
  std::printf("the catalog client logs in as %s: its password file %s has the new password\n",
              user.c_str(), path.c_str());
}

// Works in a fixed order: check the whole command line, read the password, then contact the
// server. A usage error therefore needs neither input nor a running server. args must not be
// empty.
int Run(const Options& o) {
  const std::vector<std::string>& a = o.args;
  const std::string& command = a[0];
  // n leaves out the command itself, so need(3) for rights expects a.size() to be 4.
  auto need = [&](std::size_t n) {
    if (a.size() != n + 1) cli.Usage(command + " takes " + std::to_string(n) + " argument(s)");
  };
  // A command missing here is refused even if it has a branch below; one listed here without a
  // branch would log in, do nothing and return 0.
  static const char* const kKnown[] = {"users", "user-add", "user-password", "user-del", "databases", "db-init",
                                       "rights", "families", "family-set", "modules", "module-add", "module-del",
                                       "login-disable", "login-enable", "version", "stats", "space", "shutdown",
                                       "backup", "backups", "check", "sessions", "db-add", "db-clone", "db-del"};
  bool known = false;
  for (const char* k : kKnown) known = known || command == k;
  if (!known) cli.Usage("unknown command \"" + command + "\"");
  // user-add takes a varying number of options and is checked in its own block.
  if (command != "user-add") {
    for (const char* n0 : {"users", "databases", "families", "modules", "login-disable", "login-enable", "version",
                           "stats", "space", "shutdown", "sessions", "backups"})
      if (command == n0) need(0);
    for (const char* n1 : {"user-password", "user-del", "db-init", "module-del", "backup", "db-add", "db-del"})
      if (command == n1) need(1);
    if (command == "family-set" || command == "module-add" || command == "db-clone") need(2);
    if (command == "rights") need(3);
    if (command == "check" && a.size() > 2) cli.Usage("check takes at most one database name");
  }
  // Parse user-add's options before anything is read or sent.
  SysUser added = {};
  // The record is filled as far as the command line goes; its password is added after the login. A
  // name that is too long is thus refused before anything is read.
  if (command == "user-add") {
    if (a.size() < 2) cli.Usage("user-add takes a user name");
    Copy(added.login.name, sizeof added.login.name, a[1], "a user name");
    // An ordinary user unless --admin follows. The users listing tells the two apart by the same
    // letters.
    added.login.privilege = 'U';
    // --group uses up the argument after it. As the last argument it has no value and ends up in
    // the unknown option message.
    for (std::size_t i = 2; i < a.size(); ++i) {
      if (a[i] == "--admin") added.login.privilege = 'A';
      else if (a[i] == "--group" && i + 1 < a.size()) Copy(added.group, sizeof added.group, a[++i], "a group");
      else cli.Usage("unknown option \"" + a[i] + "\" of user-add");
    }
  }
  long long number = 0, rights = 0;
  // The value is cast to int16_t later, so the range is checked here: 32768 is refused instead of
  // turning into -32768.
  if (command == "family-set" && !vxtool::ParseNumber(a[2], -32768, 32767, &number))
    cli.Usage("the value must be a whole number from -32768 to 32767");
  if (command == "rights" && !vxtool::ParseNumber(a[3], -32768, 32767, &rights))
    cli.Usage("the rights must be a whole number from -32768 to 32767");

  const std::string password = vxtool::ReadSecret();
  // Handled before a Session is made, because s_shutdown takes the server, user and password
  // itself. That is also why its errors go through NoSessionText.
  if (command == "shutdown") {
    int16_t rc = s_shutdown(o.server.c_str(), o.user.c_str(), password.c_str());
    if (rc != 0) {
      const std::string advice = vxtool::DatabaseAdvice(rc);
      cli.Fail("cannot shut " + o.server + " down: " + NoSessionText(rc) + (advice.empty() ? "" : ". " + advice));
    }
    std::printf("%s is shutting down\n", o.server.c_str());
    return 0;
  }
  // A backup or check of a large catalogue outlasts the runtime's usual
  // wait for a reply (300 s), which would take the server for gone while
  // it works: these wait up to a day unless QDS_REPLY_TIMEOUT says otherwise.
  if (command == "backup" || command == "check") setenv("QDS_REPLY_TIMEOUT", kLongReplyWait, 0);
  // From here on there is a login, which the destructor ends when this function returns.
  Session s(o, password);
  const int16_t h = s.handle();
  // A privilege other than 'A' is shown as "user". The columns are 15 and 13 wide, so clerk in
  // group staff prints as "clerk           user          staff".
  if (command == "users") {
    for (const SysUser& u : ListAll<SysUser>(s, s_showUsers, "cannot list the users"))
      std::printf("%-15s %-13s %s\n", Field(u.login.name, sizeof u.login.name).c_str(),
                  u.login.privilege == 'A' ? "administrator" : "user", Field(u.group, sizeof u.group).c_str());
  } else if (command == "user-add") {
    std::string secret = NextPassword();
    // NextPassword has checked the length, so the password and its NUL fit the field.
    std::memcpy(added.login.password, secret.c_str(), secret.size() + 1);
    s.Check(s_userAdd(&added, h), "cannot add user " + a[1]);
    std::memset(added.login.password, 0, sizeof added.login.password);
    std::printf("user %s added\n", a[1].c_str());
  } else if (command == "user-password") {
    SysUser u = {};
    // The record is fetched first because s_userModify takes a whole one: only the password is
    // replaced, and the group and privilege go back as they were read.
    s.Check(s_userGet(a[1].c_str(), &u, h), "no user " + a[1]);
    std::string secret = NextPassword();
    std::memcpy(u.login.password, secret.c_str(), secret.size() + 1);
    s.Check(s_userModify(&u, h), "cannot change the password of " + a[1]);
    std::memset(u.login.password, 0, sizeof u.login.password);
    std::printf("user %s has a new password\n", a[1].c_str());
    // Comes only after the server accepted the change; in the other order a refusal would leave
    // the file with a password that does not work.
    UpdateCatalogPassword(o, a[1], secret);
  } else if (command == "user-del") {
    s.Check(s_userDel(a[1].c_str(), h), "cannot delete user " + a[1]);
    std::printf("user %s deleted\n", a[1].c_str());
  } else if (command == "databases") {
    // Sizes and counts for an administrator; names alone for the others.
    ServerReply sizes = CallServer(s, kFnDatabaseSizes, nullptr);
    // A failed sizes call is not an error: the rows stay empty and the names are still listed.
    std::vector<std::vector<std::string>> rows;
    if (sizes.status == 0 && !sizes.texts.empty()) rows = Rows(sizes.texts[0]);
    for (const SysDatabase& d : ListAll<SysDatabase>(s, s_showDbs, "cannot list the databases")) {
      std::string name = Field(d.name, sizeof d.name);
      const std::vector<std::string>* row = nullptr;
      // Matches the server's sizes to the listing by name, the first column, ignoring case.
      for (const auto& r : rows)
        if (strcasecmp(Field(r, 0).c_str(), name.c_str()) == 0) row = &r;
      // Three cases: without sizes the name alone, with a matching row the size and record count,
      // and without one a note that only the catalogue record exists.
      if (sizes.status != 0)
        std::printf("%s\n", name.c_str());
      else if (row)
        std::printf("%-10s %12s bytes %10s records\n", name.c_str(), Field(*row, 1).c_str(), Field(*row, 2).c_str());
      else
        std::printf("%-10s (catalogue record only)\n", name.c_str());
    }
  } else if (command == "db-add") {
    SysDatabase d = {};
    Copy(d.name, sizeof d.name, a[1], "a database name");
    s.Check(s_dbAdd(&d, nullptr, 0, h), "cannot add database " + a[1]);
    std::printf("database %s added\n", a[1].c_str());
  } else if (command == "db-clone") {
    SysDatabase d = {};
    // The record serves only to check the length of the target's name; the call below gets the
    // names as typed.
    Copy(d.name, sizeof d.name, a[2], "a database name");
    s.Check(s_dbClone(a[1].c_str(), a[2].c_str(), nullptr, 0, h), "cannot make " + a[2] + " from " + a[1]);
    std::printf("database %s made with the schema of %s\n", a[2].c_str(), a[1].c_str());
  } else if (command == "db-del") {
    s.Check(s_dbDel(a[1].c_str(), h), "cannot delete database " + a[1]);
    std::printf("database %s deleted\n", a[1].c_str());
  } else if (command == "backup") {
    std::string dir = a[1];
    // A relative directory is taken from here (the server's machine is
    // this one when it is reached through a local pipe).
    if (dir[0] != '/') {
      // With /srv as the current directory, "copy" becomes /srv/copy. The messages below show this
      // full path.
      char cwd[4096] = {};
      if (!getcwd(cwd, sizeof cwd)) cli.Fail("cannot tell the current directory");
      dir = std::string(cwd) + "/" + dir;
    }
    ServerReply r = CallServer(s, kFnBackup, &dir);
    if (r.status != 0)
      cli.Fail("backup into " + dir + " failed: " + s.Text(r.status) + (r.texts.empty() ? "" : "\n" + r.texts[0]));
    // After a success the first text holds the rows of what was copied and the second the backup's
    // name; "?" stands in if the name is absent.
    std::printf("backup %s made in %s\n", r.texts.size() > 1 ? r.texts[1].c_str() : "?", dir.c_str());
    for (const auto& row : Rows(r.texts.empty() ? "" : r.texts[0]))
      std::printf("  %-16s %12s bytes %10s records\n", Field(row, 1).c_str(), Field(row, 2).c_str(),
                  Field(row, 3).c_str());
  } else if (command == "backups") {
    // A backup entry: name (8), stamp (32-bit, the Unix time for the
    // server's own backups), a 16-bit value (their database count), 6 unused.
    struct BackupEntry {
      char name[8];
      uint32_t stamp;
      int16_t value;
      char unused[6];
    };
    // The entries are copied as raw bytes, so the layout must match exactly: 8 + 4 + 2 + 6 = 20
    // with no padding between the fields.
    static_assert(sizeof(BackupEntry) == 20, "the server's 20-byte backup entry");
    std::vector<BackupEntry> all;
    // The same paging as in ListAll, written out because s_showBackups takes an extra first
    // argument and so does not fit Lister.
    for (;;) {
      BackupEntry page[32];
      int16_t count = 0;
      s.Check(s_showBackups("", static_cast<int16_t>(all.size()), 0, page, sizeof page, &count, h),
              "cannot list the backups");
      if (count <= 0) break;
      all.insert(all.end(), page, page + std::min<int16_t>(count, 32));
      if (count < 32) break;
    }
    for (const BackupEntry& b : all)
      std::printf("%-8s %s %d\n", Field(b.name, sizeof b.name).c_str(),
                  b.stamp ? LocalTime(std::to_string(b.stamp)).c_str() : "-", b.value);
  } else if (command == "check") {
    // Without a name the empty string is sent, and the messages then speak of all the databases.
    std::string only = a.size() > 1 ? a[1] : "";
    ServerReply r = CallServer(s, kFnCheck, &only);
    s.Check(r.status, "cannot check " + (only.empty() ? std::string("the databases") : only));
    for (const auto& row : Rows(r.texts.empty() ? "" : r.texts[0]))
      std::printf("%s: %s\n", Field(row, 0).c_str(), Field(row, 1).c_str());
    // Findings are not a failed call: the status is 0 and the count tells. They are printed first,
    // then Fail gives scripts the exit code 1.
    if (r.count > 0) cli.Fail(std::to_string(r.count) + " problem(s) found");
  } else if (command == "sessions") {
    ServerReply r = CallServer(s, kFnSessions, nullptr);
    s.Check(r.status, "cannot list the sessions");
    for (const auto& row : Rows(r.texts.empty() ? "" : r.texts[0])) {
      // The columns are not printed in the order they arrive: the client's name is column 3 and
      // its pid column 2. "?" marks a client or host the server left empty.
      std::printf("session %s: user %s, client %s (pid %s) on %s, since %s\n", Field(row, 0).c_str(),
                  Field(row, 1).c_str(), Field(row, 3).empty() ? "?" : Field(row, 3).c_str(), Field(row, 2).c_str(),
                  Field(row, 4).empty() ? "?" : Field(row, 4).c_str(), LocalTime(Field(row, 5)).c_str());
      // The databases and locks may be empty and get a word instead; the transaction column is
      // printed as it comes.
      std::printf("  databases: %s\n  transaction: %s\n  holds: %s\n  waits for: %s\n",
                  Field(row, 6).empty() ? "none" : Field(row, 6).c_str(), Field(row, 7).c_str(),
                  Field(row, 8).empty() ? "nothing" : Field(row, 8).c_str(),
                  Field(row, 9).empty() ? "nothing" : Field(row, 9).c_str());
    }
  } else if (command == "db-init") {
    s.Check(s_dbInit(a[1].c_str(), h), "cannot initialize " + a[1]);
    std::printf("database %s initialized\n", a[1].c_str());
  } else if (command == "rights") {
    // The range check before the login ensures that this cast keeps the value.
    s.Check(s_dbUserAdd(a[1].c_str(), a[2].c_str(), static_cast<int16_t>(rights), 0, h),
            "cannot give " + a[2] + " rights on " + a[1]);
    std::printf("user %s has rights %lld on %s\n", a[2].c_str(), rights, a[1].c_str());
  } else if (command == "families") {
    for (const SysFamily& f : ListAll<SysFamily>(s, s_showFamilys, "cannot list the families"))
      std::printf("%-8s %d\n", Field(f.name, sizeof f.name).c_str(), f.value);
  } else if (command == "family-set") {
    SysFamily f = {};
    Copy(f.name, sizeof f.name, a[1], "a family name");
    f.value = static_cast<int16_t>(number);
    s.Check(s_familyModify(&f, h), "cannot set family " + a[1]);
    std::printf("family %s has the value %lld\n", a[1].c_str(), number);
  } else if (command == "modules") {
    for (const SysExtModule& m : ListAll<SysExtModule>(s, s_showEms, "cannot list the modules"))
      std::printf("%-12s %s\n", Field(m.module.name, sizeof m.module.name).c_str(),
                  Field(m.library, sizeof m.library).c_str());
  } else if (command == "module-add") {
    SysExtModule m = {};
    // Both names are checked against their fields before the record is sent, so one that is too
    // long is refused instead of being cut.
    Copy(m.module.name, sizeof m.module.name, a[1], "a module name");
    Copy(m.library, sizeof m.library, a[2], "a library name");
    s.Check(s_emAdd(&m, h), "cannot add module " + a[1]);
    std::printf("module %s added\n", a[1].c_str());
  } else if (command == "module-del") {
    s.Check(s_emDel(a[1].c_str(), h), "cannot delete module " + a[1]);
    std::printf("module %s deleted\n", a[1].c_str());
  } else if (command == "login-disable" || command == "login-enable") {
    // The two commands share a branch; this flag picks both the call and the word in the message.
    bool disable = command == "login-disable";
    s.Check(disable ? s_loginDisable(h) : s_loginEnable(h), "cannot change the logins");
    std::printf("logins of other users %s\n", disable ? "refused" : "allowed");
  } else if (command == "version") {
    char* text = nullptr;
    s.Check(s_version(&text, h), "cannot read the version");
    std::printf("%s\n", text);
    // The text belongs to the caller after s_version and goes back to the runtime that allocated
    // it, once it has been printed.
    rm_freeMemory(text, 0);
  } else if (command == "stats") {
    char text[1024] = {};
    // The last byte is held back and stays 0 from the initialization, so the text ends inside the
    // buffer.
    s.Check(s_statistics(text, sizeof text - 1, h), "cannot read the statistics");
    // Written as it is, so a percent sign in it is not taken for a format.
    std::fputs(text, stdout);
  } else if (command == "space") {
    double bytes = 0;
    s.Check(s_getDiskFreeSpace(&bytes, nullptr, h), "cannot read the free space");
    char minimum[32] = {};
    // A minimum that cannot be read does not fail the command; the free space is still shown, with
    // "none" beside it.
    if (s_iniGet("SERVER", "MinFreeDiskSpace", minimum, sizeof minimum, 0, h) != 0) std::strcpy(minimum, "none");
    std::printf("free: %.0f bytes\nminimum: %s\n", bytes, minimum);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Asked before the options are parsed, where --help would be rejected for having no value.
  if (cli.Help(args)) return 0;
  Options o;
  std::size_t i = 0;
  // Only options in front of the command are taken here. In "--user clerk user-add bob --admin"
  // the loop stops at user-add, and --admin is left for Run.
  for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
    // Both options take a value, so this one check covers the ++i in the lines below.
    if (i + 1 >= args.size()) cli.Usage("option " + args[i] + " needs a value");
    if (args[i] == "--server") o.server = args[++i];
    else if (args[i] == "--user") o.user = args[++i];
    else cli.Usage("unknown option \"" + args[i] + "\"");
  }
  o.args.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  // Run reads args[0] without asking, so an empty list must not get past this line.
  if (o.args.empty()) cli.Usage("no command given");
  if (o.server.empty() || o.user.empty()) cli.Usage("the server and the user must not be empty");
  return Run(o);
}
