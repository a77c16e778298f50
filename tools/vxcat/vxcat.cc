// vxcat: the administrator's catalog browser, over catclient's listings.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "callhub.h"
#include "catclient.h"
#include "recstub.h"
#include "sysops.h"
#include "plat/clock.h"
#include "plat/platform.h"
#include "tool_support.h"

namespace {

// Turns one command line into one catalog query and prints the answer as an aligned text table.
// Control runs from main to Run, which picks the command, builds a Catalog (login, two open
// databases, optionally the server's module) and hands the fetched rows to PrintTable. A session
// number and a path become a list entry through SessionTop and then Find, and that entry is the
// starting point for directory listings and version histories. The module handle in Catalog
// decides whether a list comes from the server's module or from a walk done here. Errors go to the
// Fail and Usage calls of cli, and the code after them relies on their not returning.
const char* kOverview =
    "usage: vxcat [--server-side] <command> [arguments]\n"
    "Browses the backup catalog of the server catclient logs in to.\n"
    "  --server-side              have the server's catalog module \"vxem\" make\n"
    "                             the lists instead of walking the catalog here\n"
    "\n"
    "Commands:\n"
    "  computers                  the computers that were backed up\n"
    "  volumes COMPUTER           a computer's volumes and their newest sessions\n"
    "  dir SESSION [PATH] [-r]    the items of a directory of a session (PATH\n"
    "                             below the session's top, parts split by \\);\n"
    "                             -r: and of every directory below it\n"
    "  tapes                      the current tapes\n"
    "  sessions TAPE A            the sessions of a tape (name, identifier A)\n"
    "  history SESSION [PATH]     the versions of the session's volume, or of the\n"
    "                             directory or file PATH\n";

const vxtool::Cli cli("vxcat", kOverview);

using Row = std::vector<std::string>;

// Measures the header and all rows first, then prints, so the whole table has to be in memory.
// Rows should have no more cells than the header, because the padding looks up a width by the
// row's own cell index. Widths count bytes, not displayed characters.
void PrintTable(const Row& header, const std::vector<Row>& rows) {
  std::vector<std::size_t> width(header.size());
  for (std::size_t i = 0; i < header.size(); ++i) width[i] = header[i].size();
  for (const Row& r : rows)
    for (std::size_t i = 0; i < r.size() && i < width.size(); ++i) width[i] = std::max(width[i], r[i].size());
  auto print = [&](const Row& r) {
    std::string line;
    for (std::size_t i = 0; i < r.size(); ++i) {
      line += r[i];
      // The width is the maximum over the column, so the unsigned subtraction cannot wrap. In a
      // column of width 4, "dir" gets 4 - 3 + 2 = 3 spaces. The last cell gets none, which avoids
      // trailing blanks.
      if (i + 1 < r.size()) line += std::string(width[i] - r[i].size() + 2, ' ');
    }
    std::cout << line << '\n';
  };
  print(header);
  for (const Row& r : rows) print(r);
}

// Owns a list returned by a VXDB call and frees it at the end of the scope; begin and end allow
// range-for over it. Callers fill items and pass the address of count to the same call. Pass it by
// reference only: a copy would free the same pointer a second time.
template <typename T>
struct Block {
  T* items = nullptr;
  std::uint32_t count = 0;
  ~Block() { VXDBFreeList(items); }
  T* begin() const { return items; }
  T* end() const { return items + count; }
};

// The catalog on one login; with `server_side` its lists come from the
// server's module, else from walks of the catalog done here.
class Catalog {
 public:
  // The order matters: the password check comes before the login, and the databases and the module
  // are both opened with the session the login yields.
  explicit Catalog(bool server_side) {
    const plat::Root& root = plat::Platform::Default().root();
    if (std::string problem = vxtool::CatalogPasswordProblem(root); !problem.empty()) cli.Fail(problem);
    if (std::int16_t rc = VXDBLogin(&session_); rc != 0) {
      char text[128] = {};
      s_errinfo(rc, text, sizeof text, 0);
      cli.Fail(vxtool::CatalogLoginFailure(rc, text, root));
    }
    if (d_iopen("vxobject", "rn", session_, &strings_) != 0 || d_iopen("vxtpsdat", "rn", session_, &data_) != 0)
      cli.Fail("cannot open the catalog databases");
    if (server_side) {
      // A zero handle is refused even when the call reports success, since zero elsewhere means
      // "no module" and the lists would silently come from the local walk.
      if (std::int16_t rc = VXDBLoadEM(&module_, session_); rc != 0 || module_ == 0) {
        char text[128] = {};
        s_errinfo(rc, text, sizeof text, session_);
        cli.Fail("cannot load the catalog module vxem: " + std::string(text) + " (" + std::to_string(rc) + ")");
      }
    }
  }
  // The session goes last, because the module and both databases were opened on it.
  ~Catalog() {
    VXDBUnloadEM(module_, session_);
    d_iclose(strings_);
    d_iclose(data_);
    s_logout(session_);
  }

  // Host identifiers in key order.
  std::vector<std::uint32_t> Computers() const {
    std::vector<std::uint32_t> hosts;
    if (module_ == 0) {
      Block<VXDBComputerEntry> list;
      list.items = VXDBGetComputerList(session_, &list.count);
      if (!list.items) cli.Fail("cannot read the computers");
      for (const VXDBComputerEntry& e : list) hosts.push_back(e.host_id);
      return hosts;
    }
    // The module lists workstations and servers apart.
    for (std::uint32_t flag : {0u, 1u}) {
      // Here the identifier is in field8 of a general list entry, while the local list has it in
      // host_id.
      Block<VXDBListEntry> list;
      list.items = VXDBemGetServerList(module_, session_, flag, &list.count);
      if (!list.items) cli.Fail("cannot read the computers");
      for (const VXDBListEntry& e : list) hosts.push_back(e.field8);
    }
    // Joins the two lists into one ordered set: {3, 7} and {3, 5} become 3, 3, 5, 7 and then 3, 5,
    // 7. std::unique drops only neighbouring duplicates, so the sort must come first.
    std::sort(hosts.begin(), hosts.end());
    hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
    return hosts;
  }
  // The caller takes over the returned list, normally by storing it in a Block; the same goes for
  // the four list methods below.
  VXDBListEntry* Volumes(const VXDBListEntry& computer, std::uint32_t* n) const {
    return module_ ? VXDBemGetVolumeList(module_, session_, strings_, &computer, n)
                   : VXDBGetVolumeList(session_, strings_, &computer, n);
  }
  VXDBListEntry* Items(const VXDBListEntry& dir, std::uint32_t* n) const {
    return module_ ? VXDBemGetDataList(module_, session_, strings_, data_, &dir, n)
                   : VXDBGetDataList(nullptr, strings_, data_, &dir, n);
  }
  VXDBTapeEntry* Tapes(std::uint32_t* n) const {
    return module_ ? VXDBemGetTapeList(module_, session_, n) : VXDBGetTapeList(session_, n);
  }
  VXDBListEntry* Sessions(const VXDBTapeEntry& tape, std::uint32_t* n) const {
    return module_ ? VXDBemGetSessionList(module_, session_, &tape, n) : VXDBGetSessionList(session_, &tape, n);
  }
  VXDBVersionRecord* Versions(const VXDBListEntry& item, std::uint32_t* n) const {
    return module_ ? VXDBemGetVersionHistory(module_, session_, strings_, &item, n)
                   : VXDBGetVersionHistory(session_, strings_, &item, n);
  }

  std::uint32_t strings() const { return strings_; }
  std::uint32_t data() const { return data_; }
  // The result is turned into a std::string before the local buffer goes out of scope.
  std::string Text(std::uint32_t id) const {
    char text[512];
    return VXDBGetString(strings_, id, text, sizeof text);
  }
  std::string Name(std::uint32_t id) const {
    char text[512];
    return VXDBGetName(data_, id, text, sizeof text);
  }
  // The names of the entries, in order. From the server's module a page of
  // them costs one request (function 17), where each name read here costs
  // several; a module that cannot leaves the rest to be read here.
  std::vector<std::string> Names(const Block<VXDBListEntry>& items) const {
    // Position is the link: names[i] has to belong to items[i], so names are only ever appended in
    // item order. With 1200 items and full replies the requests ask for 512, 512 and 176 names.
    std::vector<std::string> names;
    names.reserve(items.count);
    while (module_ != 0 && names.size() < items.count) {
      const std::size_t asked = std::min<std::size_t>(items.count - names.size(), kNamesPerRequest);
      std::vector<std::uint32_t> ids(asked);
      // Starts at the first item still without a name, so a reply that brought only part of a page
      // is continued by the next request instead of leaving a gap.
      for (std::size_t i = 0; i < asked; ++i) ids[i] = items.items[names.size() + i].field8;
      // A true result means at least one name was added, which guarantees that the loop ends.
      if (!ModuleTexts(data_, 0, ids, &names)) break;
    }
    for (std::size_t i = names.size(); i < items.count; ++i) names.push_back(Name(items.items[i].field8));
    return names;
  }

  // The volume entry of a session, the parent of its top directory.
  VXDBListEntry SessionTop(const std::string& number_text) const {
    // The range check makes the cast to 16 bits below lossless and keeps out session 0.
    long long number = 0;
    if (!vxtool::ParseNumber(number_text, 1, 65535, &number)) cli.Usage("SESSION is a number from 1 to 65535");
    VXDBListEntry e{};
    e.session_number = static_cast<std::uint16_t>(number);
    VXDBVersionRecord* info = VXDBGetTapeSessionInfo(session_, &e);
    if (!info) cli.Fail("session " + number_text + ": not found");
    // The braces fill the members by position, so the values must follow the declaration order of
    // VXDBListEntry. The right side is built completely before the assignment, so reading
    // e.session_number in it is fine, and everything needed from info is copied before it is
    // freed.
    e = VXDBListEntry{5, info->entry.session_type, e.session_number, info->host_id, info->path_id, info->path_id,
                      info->s20, info->s12, info->s16, 0};
    VXDBFreeList(info);
    return e;
  }
  // The entry PATH names below `top`, walking the session's directories.
  VXDBListEntry Find(VXDBListEntry top, const std::string& path) const {
    // Each round resolves one part in the directory found so far, so a path costs one listing per
    // part. Empty parts are skipped: "\docs\\a" gives "docs" and "a", and an empty path returns
    // top unchanged.
    std::size_t start = 0;
    while (start < path.size()) {
      std::size_t cut = path.find('\\', start);
      std::string part = path.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
      start = cut == std::string::npos ? path.size() : cut + 1;
      if (part.empty()) continue;
      Block<VXDBListEntry> items;
      items.items = Items(top, &items.count);
      const std::vector<std::string> names = Names(items);
      bool found = false;
      for (std::uint32_t i = 0; i < items.count && !found; ++i) {
        // Names must match byte for byte, including case, and the first match wins. The entry is
        // copied into top because the list is freed at the end of this round.
        if (names[i] == part) {
          top = items.items[i];
          found = true;
        }
      }
      if (!found) cli.Fail(path + ": not found");
      // Only a part with more text after it must be a directory. The last part may be a file, even
      // with a single trailing backslash, so callers that need a directory check the kind
      // themselves.
      if (start < path.size() && top.kind != 6) cli.Fail(path + ": " + part + " is not a directory");
    }
    return top;
  }

 private:
  // Bounds the identifier block, whose byte length is passed as 16 bits: 512 * 4 = 2048 fits, and
  // more than 16383 identifiers would not.
  static constexpr std::size_t kNamesPerRequest = 512;
  static constexpr std::uint16_t kTextsFunction = 17;

  // Appends the texts of `ids` (names: kind 0, strings: 1) of database `db`
  // as the module reads them; false when the call failed or brought none.
  bool ModuleTexts(std::uint32_t db, std::int16_t kind, const std::vector<std::uint32_t>& ids,
                   std::vector<std::string>* out) const {
    RpcParmList* request = rpc_initParmList(dpl_makeDataDesc(5, nullptr, 0));
    if (!request) return false;
    // The local database handle is translated before sending, as the module needs the one valid on
    // its side.
    std::uint32_t remote = rpc_remoteDb(db);
    rpc_putParm(request, RPC_T_ULONG, &remote, 0);
    rpc_putParm(request, RPC_T_SHORT, &kind, 0);
    rpc_putParm(request, RPC_T_BYTES, ids.data(), static_cast<std::uint16_t>(ids.size() * 4));
    RpcParmList* reply = nullptr;
    std::int16_t status = 0;
    const std::int16_t result = rpc_emCall(module_, kTextsFunction, request, &reply, &status, session_);
    rpc_freeParmList(request);
    bool ok = false;
    std::uint16_t type = 0, bytes = 0;
    const void* data = nullptr;
    std::uint32_t n = 0;
    unsigned char raw[8] = {};
    // Accepts only a reply made of a byte block followed by an unsigned long count. Each peek
    // checks the type before the matching get, and the second peek leaves bytes alone, so it still
    // holds the block's length.
    if (result == 0 && status == 0 && reply &&
        rpc_peekNextParm(reply, nullptr, &type, nullptr, nullptr, &bytes) == RPC_S_OKAY && type == RPC_T_BYTES &&
        rpc_getParm(reply, &data, nullptr) == RPC_S_OKAY && data &&
        rpc_peekNextParm(reply, nullptr, &type, nullptr, nullptr, nullptr) == RPC_S_OKAY && type == RPC_T_ULONG &&
        rpc_getParm(reply, raw, nullptr) == RPC_S_OKAY) {
      std::memcpy(&n, raw, sizeof n);
      // Never more texts than were asked for, nor past the block.
      const char* p = static_cast<const char*>(data);
      const char* end = p + bytes;
      for (std::uint32_t i = 0; i < n && i < ids.size() && p < end; ++i) {
        const char* nul = static_cast<const char*>(std::memchr(p, '\0', static_cast<std::size_t>(end - p)));
        // A text without its terminating zero is dropped. For "a\0b\0c" and a count of 3, only "a"
        // and "b" are added, and Names asks again from the third.
        if (!nul) break;
        out->emplace_back(p, nul);
        p = nul + 1;
        ok = true;
      }
    }
    rpc_freeParmList(reply);
    return ok;
  }

  std::int16_t session_ = 0;
  // Zero selects the local walk in every list method and keeps Names from sending requests.
  std::int16_t module_ = 0;
  std::uint32_t strings_ = 0, data_ = 0;
};

std::string Kind(std::uint8_t kind) { return kind == 6 ? "dir" : kind == 7 ? "file" : std::to_string(kind); }

// The directory's path text as the catalog joins it.
std::string PathOf(const Catalog& c, const VXDBListEntry& dir) {
  // An entry of any kind but 6, such as the one SessionTop builds, has its path joined from the
  // host identifier in field4 and the path identifier in field8.
  return c.Text(dir.kind == 6 ? VXDBGetCombinedPathID(c.strings(), c.data(), &dir)
                              : VXDBCombineHostIDPathID(c.strings(), dir.field4, dir.field8));
}

// How far a long recursive listing has come, on standard error when that is
// a terminal and the listing goes elsewhere (a file, a pipe: on the terminal
// the listing shows its own progress): at the first directory, then at most
// every half second; the line is cleared at the end.
class Progress {
 public:
  Progress()
      : shown_(isatty(STDERR_FILENO) == 1 && isatty(STDOUT_FILENO) != 1), clock_(plat::Clock::Default()), last_ms_(clock_.MonotonicMs()) {}
  ~Progress() {
    if (shown_ && printed_) std::fprintf(stderr, "\r\033[K");
  }
  // The totals grow before the time check, so calls that print nothing are still counted in the
  // next line shown. After a print at 1000 ms, a call at 1300 stays silent and one at 1500 prints.
  void Add(std::uint64_t directories, std::uint64_t items) {
    directories_ += directories;
    items_ += items;
    // The first directory shows at once that the listing is under way.
    if (!shown_ || (printed_ && clock_.MonotonicMs() - last_ms_ < kIntervalMs)) return;
    last_ms_ = clock_.MonotonicMs();
    std::fprintf(stderr, "\r%s: %llu directories, %llu items listed\033[K", cli.tool().data(),
                 static_cast<unsigned long long>(directories_), static_cast<unsigned long long>(items_));
    std::fflush(stderr);
    printed_ = true;
  }

 private:
  static constexpr std::uint64_t kIntervalMs = 500;
  bool shown_;
  bool printed_ = false;
  // Must stay declared before last_ms_, whose initializer reads the clock through it.
  plat::Clock& clock_;
  std::uint64_t last_ms_;
  std::uint64_t directories_ = 0, items_ = 0;
};

// A heading of a recursive listing: the path and a colon, one colon only
// when the path ends in one already (a volume's top, "ALPHA/C:").
std::string Heading(const std::string& path) {
  return !path.empty() && path.back() == ':' ? path : path + ":";
}

// Prints a directory before its subdirectories, depth first. The entries of each open level stay
// in memory until the levels below are done, because the loop is still walking them.
void ListDirectory(const Catalog& c, const VXDBListEntry& dir, bool recursive, Progress* progress) {
  Block<VXDBListEntry> items;
  items.items = c.Items(dir, &items.count);
  std::vector<Row> rows;
  const std::vector<std::string> names = c.Names(items);
  for (std::uint32_t i = 0; i < items.count; ++i)
    rows.push_back({Kind(items.items[i].kind), names[i], std::to_string(items.items[i].field16)});
  if (progress) progress->Add(1, items.count);
  if (recursive) {
    std::cout << Heading(PathOf(c, dir)) << "\n";
  }
  PrintTable({"Kind", "Name", "Value"}, rows);
  if (!recursive) return;
  for (const VXDBListEntry& e : items) {
    if (e.kind != 6) continue;
    std::cout << '\n';
    ListDirectory(c, e, true, progress);
  }
}

int Run(std::vector<std::string> args) {
  const bool server_side = !args.empty() && args[0] == "--server-side";
  if (server_side) args.erase(args.begin());
  if (args.empty()) cli.Usage("a command is needed");
  // Taken after the erase above, which shifts the elements; args must not change from here on, or
  // the reference could name something else.
  const std::string& command = args[0];
  // Counts the arguments without the command itself. It is called before a Catalog is built, so a
  // wrong count is reported without logging in.
  auto want = [&](std::size_t low, std::size_t high) {
    if (args.size() - 1 < low || args.size() - 1 > high) cli.Usage("wrong number of arguments for " + command);
  };
  if (command == "computers") {
    want(0, 0);
    Catalog c(server_side);
    std::vector<Row> rows;
    for (std::uint32_t host : c.Computers()) rows.push_back({c.Text(host)});
    PrintTable({"Computer"}, rows);
  } else if (command == "volumes") {
    want(1, 1);
    Catalog c(server_side);
    VXDBListEntry computer{};
    // Volumes are looked up by the identifier of the computer's name; zero is taken to mean the
    // name is not in the catalog. The other members stay zero.
    computer.field8 = VXDBGetStringIDOnly(c.strings(), args[1].c_str());
    if (computer.field8 == 0) cli.Fail(args[1] + ": no such computer");
    Block<VXDBListEntry> list;
    list.items = c.Volumes(computer, &list.count);
    if (!list.items) cli.Fail("cannot read the volumes");
    std::vector<Row> rows;
    for (const VXDBListEntry& e : list)
      rows.push_back({std::to_string(e.session_number), c.Text(e.field8), c.Text(e.field12), std::to_string(e.field16)});
    PrintTable({"Session", "Volume", "Path", "Order"}, rows);
  } else if (command == "dir") {
    bool recursive = false;
    std::vector<std::string> rest;
    for (std::size_t i = 1; i < args.size(); ++i) {
      // The flag may stand anywhere after the command. An item really named "-r" can still be
      // reached as "\-r", since Find skips the empty part.
      if (args[i] == "-r") {
        recursive = true;
      } else {
        rest.push_back(args[i]);
      }
    }
    if (rest.empty() || rest.size() > 2) cli.Usage("dir takes SESSION [PATH] [-r]");
    Catalog c(server_side);
    VXDBListEntry top = c.SessionTop(rest[0]);
    std::string path = rest.size() > 1 ? rest[1] : "";
    VXDBListEntry dir = c.Find(top, path);
    if (dir.kind == 7) cli.Fail(path + ": not a directory");
    Progress progress;
    ListDirectory(c, dir, recursive, recursive ? &progress : nullptr);
  } else if (command == "tapes") {
    want(0, 0);
    Catalog c(server_side);
    Block<VXDBTapeEntry> list;
    list.items = c.Tapes(&list.count);
    if (!list.items) cli.Fail("cannot read the tapes");
    std::vector<Row> rows;
    for (const VXDBTapeEntry& e : list) rows.push_back({std::string(e.name, strnlen(e.name, 24)), std::to_string(e.id_a)});
    PrintTable({"Tape", "A"}, rows);
  } else if (command == "sessions") {
    want(2, 2);
    long long a = 0;
    if (!vxtool::ParseNumber(args[2], 0, 65535, &a)) cli.Usage("A is a number from 0 to 65535");
    // One byte of the 24-byte name stays free for the terminating zero. The memcpy below does not
    // copy one; it comes from the zeroed tape entry.
    if (args[1].size() > 23) cli.Usage("a tape name has at most 23 characters");
    Catalog c(server_side);
    VXDBTapeEntry tape{};
    tape.kind = 8;
    std::memcpy(tape.name, args[1].c_str(), args[1].size());
    tape.id_a = static_cast<std::uint16_t>(a);
    Block<VXDBListEntry> list;
    list.items = c.Sessions(tape, &list.count);
    if (!list.items) cli.Fail("cannot read the sessions");
    std::vector<Row> rows;
    for (const VXDBListEntry& e : list)
      rows.push_back({std::to_string(e.session_number), std::to_string(e.session_type), c.Text(e.field4),
                      c.Text(e.field8), std::to_string(e.field16)});
    PrintTable({"Session", "Type", "Computer", "Path", "Order"}, rows);
  } else if (command == "history") {
    want(1, 2);
    Catalog c(server_side);
    VXDBListEntry top = c.SessionTop(args[1]);
    VXDBListEntry item = c.Find(top, args.size() > 2 ? args[2] : "");
    Block<VXDBVersionRecord> list;
    list.items = c.Versions(item, &list.count);
    if (!list.items) cli.Fail("cannot read the versions");
    std::vector<Row> rows;
    // The tape name is read with a limit of 24 bytes, so a name that fills its field without a
    // terminating zero is not read past its end.
    for (const VXDBVersionRecord& v : list)
      rows.push_back({std::to_string(v.entry.session_number), std::string(v.tape_name, strnlen(v.tape_name, 24)),
                      std::to_string(v.id_a), std::to_string(v.id_b), std::to_string(v.s20),
                      std::to_string(v.entry.field16)});
    PrintTable({"Session", "Tape", "A", "B", "Order", "Value"}, rows);
  } else {
    cli.Usage("unknown command " + command);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help is handled before Run, so it needs neither a valid command nor a login.
  if (cli.Help(args)) return 0;
  return Run(args);
}
