// vxcatgen and vxcatgen-direct: write a synthetic catalog: computers, their
// volumes, sessions on tapes (the oldest on erased tapes), directories and
// files with realistic names. The same options and seed give the same
// catalog. Where it goes is catalog_session.h's business.
#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "catalog_session.h"
#include "catalog_writer.h"
#include "catclient.h"
#include "tool_support.h"

namespace {

// kProgram and kWhere are pointers to literals, set before dynamic initialization starts, so this
// string can be built from them. The defaults and limits quoted here are repeated by hand in
// Options and Parse; change them together.
const std::string kOverview =
    std::string("usage: ") + vxcatgen::kProgram + " [options]\n" + vxcatgen::kWhere +
    "The first session of each volume backs up every file; each later one\n"
    "backs up every Nth file again (--changed).\n"
    "\n"
    "Options:\n"
    "  --computers N   computers (default 2, at most 100)\n"
    "  --volumes N     volumes of each computer (default 2, at most 20)\n"
    "  --sessions N    sessions of each volume on current tapes (default 3)\n"
    "  --erased N      older sessions of each volume on erased tapes (default 1)\n"
    "  --files N       files in all the volumes together (default 1000,\n"
    "                  at most 1000000)\n"
    "  --changed N     every Nth file is in every session (default 10)\n"
    "  --per-directory N\n"
    "                  files in each directory (default 40, at most 1000000)\n"
    "  --types T,...   the session types of the computers, in turn (default 10:\n"
    "                  workstations; 20 is a server's)\n"
    "  --seed N        the seed of the names (default 1)\n"
    "  --list          print each file of the first sessions: the session\n"
    "                  number, a tab and the file's path\n"
    "  --append        add to a catalog that already holds sessions (without\n"
    "                  it such a catalog is refused: a second run would\n"
    "                  double every computer's sessions and versions)\n";

// Has to stay below kOverview, since objects of one source file are initialized in order of
// declaration.
const vxtool::Cli cli(vxcatgen::kProgram, kOverview);

const char* const kComputers[] = {"ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO", "FOXTROT", "GOLF", "HOTEL"};
const char* const kFolders[] = {"Users",   "Projects", "Finance", "Reports", "Mail",    "Archive", "Photos",
                                "Budget",  "Clients",  "Letters", "Minutes", "Designs", "Contracts", "Invoices",
                                "Scripts", "Backup",   "Drivers", "Manuals", "Payroll", "Sales"};
const char* const kStems[] = {"report",  "budget", "minutes", "letter", "invoice", "summary", "draft",
                              "notes",   "plan",   "contract", "memo",  "schedule", "photo", "readme",
                              "forecast", "agenda", "quote",   "order", "listing", "proposal"};
const char* const kExtensions[] = {".doc", ".xls", ".txt", ".pdf", ".jpg", ".ppt", ".csv", ".mdb"};
constexpr std::size_t kSubdirectories = 8;
// Records per transaction: one durable commit for each group rather than
// for each record.
constexpr std::uint32_t kGroupRecords = 10000;

struct Options {
  long long computers = 2, volumes = 2, sessions = 3, erased = 1, files = 1000, changed = 10, seed = 1,
            per_directory = 40;
  std::vector<std::uint8_t> types{10};
  bool list = false;
  bool append = false;
};

// "10,20": numbers from 1 to 255.
bool ParseTypes(const std::string& text, std::vector<std::uint8_t>* types) {
  // Dropping the default first lets the option replace it rather than add to it. For "10,20" the
  // first cut is 2, giving "10"; then start is 3 and no comma is left, so "20" is the last piece.
  types->clear();
  std::size_t start = 0;
  for (;;) {
    std::size_t cut = text.find(',', start);
    long long type = 0;
    if (!vxtool::ParseNumber(text.substr(start, cut == std::string::npos ? cut : cut - start), 1, 255, &type))
      return false;
    types->push_back(static_cast<std::uint8_t>(type));
    if (cut == std::string::npos) return true;
    start = cut + 1;
  }
}

Options Parse(const std::vector<std::string>& args) {
  Options o;
  struct Numeric {
    const char* name;
    long long* value;
    long long low, high;
  };
  // The limits serve both the check and the error message. Later arithmetic leans on them: a lower
  // bound of 1 keeps --volumes, --changed and --per-directory usable as divisors, and 20 volumes
  // end at drive V.
  const Numeric numeric[] = {{"--computers", &o.computers, 1, 100}, {"--volumes", &o.volumes, 1, 20},
                             {"--sessions", &o.sessions, 1, 1000},  {"--erased", &o.erased, 0, 1000},
                             {"--files", &o.files, 0, 1000000},     {"--changed", &o.changed, 1, 1000000},
                             {"--seed", &o.seed, 0, 0xFFFFFFFFll},  {"--per-directory", &o.per_directory, 1, 1000000}};
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--list") {
      o.list = true;
      continue;
    }
    if (args[i] == "--append") {
      o.append = true;
      continue;
    }
    if (args[i] == "--types") {
      if (i + 1 >= args.size() || !ParseTypes(args[i + 1], &o.types))
        cli.Usage("--types takes session types from 1 to 255, separated by commas");
      ++i;
      continue;
    }
    bool known = false;
    for (const Numeric& n : numeric) {
      if (args[i] != n.name) continue;
      known = true;
      if (i + 1 >= args.size() || !vxtool::ParseNumber(args[i + 1], n.low, n.high, n.value))
        cli.Usage(std::string(n.name) + " takes a number from " + std::to_string(n.low) + " to " +
                  std::to_string(n.high));
      ++i;
    }
    if (!known) cli.Usage("unknown argument " + args[i]);
  }
  // Session numbers are 16 bits wide. The defaults need 2 * 2 * (3 + 1) = 16; sessions already in
  // the catalog are counted later, in main.
  if (o.computers * o.volumes * (o.sessions + o.erased) > 65000) cli.Usage("too many sessions (at most 65000)");
  return o;
}

std::string ComputerName(long long i) {
  std::string name = kComputers[i % std::size(kComputers)];
  // Past the eighth computer the index is appended to keep the names distinct: 7 gives HOTEL, 8
  // gives ALPHA-8.
  return i < static_cast<long long>(std::size(kComputers)) ? name : name + "-" + std::to_string(i);
}

// The directories and files of one volume, the same in every session.
struct Tree {
  struct Directory {
    std::ptrdiff_t parent;  // index, -1 for the volume's top
    std::string name;
  };
  // main looks up a parent's path by its index while it is still adding paths, so a child placed
  // before its parent would read past the end.
  std::vector<Directory> directories;  // parents first
  std::vector<std::pair<std::size_t, std::string>> files;  // directory index, name
};

Tree MakeTree(std::mt19937& random, std::size_t file_count, std::size_t per_directory) {
  Tree tree;
  // Rounds up: 250 files at 40 to a directory need 7 leaves. No files give no leaves, and so an
  // empty tree.
  std::size_t leaves = (file_count + per_directory - 1) / per_directory;
  std::vector<std::size_t> leaf_dirs;
  // Each pass adds one top directory and up to eight leaves below it; files go only into leaves.
  // Nine leaves need a second top.
  for (std::size_t top = 0; leaf_dirs.size() < leaves; ++top) {
    std::string name = kFolders[(top + random()) % std::size(kFolders)];
    name += " " + std::to_string(top + 1);
    tree.directories.push_back({-1, name});
    const auto top_index = static_cast<std::ptrdiff_t>(tree.directories.size() - 1);
    for (std::size_t s = 0; s < kSubdirectories && leaf_dirs.size() < leaves; ++s) {
      tree.directories.push_back(
          {top_index, std::string(kFolders[random() % std::size(kFolders)]) + "-" + std::to_string(s)});
      leaf_dirs.push_back(tree.directories.size() - 1);
    }
  }
  for (std::size_t f = 0; f < file_count; ++f) {
    // Fills the leaves in order, so f = 249 at 40 to a directory lands in leaf 6 as its file
    // number 9.
    std::size_t dir = leaf_dirs[f / per_directory];
    std::string name = std::string(kStems[random() % std::size(kStems)]) + "-" +
                       std::to_string(f % per_directory) + kExtensions[random() % std::size(kExtensions)];
    tree.files.emplace_back(dir, name);
  }
  return tree;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (cli.Help(args)) return 0;
  Options o = Parse(args);
  std::string error;
  const std::int16_t session = vxcatgen::OpenCatalogSession(&error);
  if (session == 0) cli.Fail(error);
  int result = 0;
  {
    // The inner block destroys the writer before CloseCatalogSession ends the session it works on.
    vxcatgen::CatalogWriter writer(session);
    if (!writer.ok()) cli.Fail("cannot open the catalog databases");
    if (writer.last_session() != 0 && !o.append) {
      cli.Fail("the catalog already holds sessions (up to number " +
               std::to_string(writer.last_session()) +
               "); --append adds these to them, vxqdb db-init empties a database first");
    }
    if (!writer.GroupWrites(kGroupRecords)) cli.Fail("cannot begin a transaction on the catalog");
    // One generator runs through the volumes in turn, so the names in a volume also depend on the
    // file counts of those before it. --sessions, --erased and --changed draw nothing from it and
    // leave the names alone.
    std::mt19937 random(static_cast<std::uint32_t>(o.seed));
    const long long volumes = o.computers * o.volumes;
    const long long rounds = o.erased + o.sessions;
    std::vector<std::uint16_t> tapes;
    // Round r of every volume goes on the same tape, and the first o.erased rounds are on erased
    // ones: by default WEEK-001 is erased and WEEK-002 to WEEK-004 are current.
    for (long long r = 0; r < rounds; ++r) {
      char name[24];
      std::snprintf(name, sizeof name, "WEEK-%03lld", r + 1);
      std::uint16_t tape = writer.AddTape(name, static_cast<std::uint16_t>(r + 1), 0, r < o.erased, "synthetic");
      if (tape == 0) cli.Fail("cannot write tape " + std::string(name));
      tapes.push_back(tape);
    }
    // What will really be written: every file in the first session on a
    // current tape, every --changed-th file in each other session.
    long long total = 0;
    for (long long v = 0; v < volumes; ++v) {
      // The remainder goes to the first volumes, one file each: 1002 files over 4 volumes are 251,
      // 251, 250 and 250. The trees below are sized by the same formula, and the two must stay
      // equal.
      const long long file_count = o.files / volumes + (v < o.files % volumes ? 1 : 0);
      // With the defaults a volume has 250 files, which gives 250 + 3 * 25 = 325 records, and 1300
      // for the four volumes. The division rounds up because file 0 counts as changed.
      total += file_count + (rounds - 1) * ((file_count + o.changed - 1) / o.changed);
    }
    long long written = 0, next_report = total / 10;
    // A catalog written before keeps its sessions; these come after them.
    std::uint16_t number = writer.last_session();
    // The sum is made in long long, so it cannot wrap; passing this check keeps ++number below
    // within 16 bits, so it does not come round to 0.
    if (number + volumes * rounds > 65535) cli.Fail("the catalog has no room for that many more sessions");
    for (long long v = 0; v < volumes; ++v) {
      // Volumes of one computer are numbered in a row: with two each, v = 3 is drive D: of
      // computer 1, BRAVO.
      const std::string host = ComputerName(v / o.volumes);
      const std::uint8_t type = o.types[static_cast<std::size_t>(v / o.volumes) % o.types.size()];
      const std::string drive = std::string(1, static_cast<char>('C' + v % o.volumes)) + ":";
      std::size_t file_count = static_cast<std::size_t>(o.files / volumes + (v < o.files % volumes ? 1 : 0));
      Tree tree = MakeTree(random, file_count, static_cast<std::size_t>(o.per_directory));
      const std::string top = vxcatgen::CatalogWriter::TopDirectory(host, drive);
      for (long long r = 0; r < rounds; ++r) {
        VXDBSessionRecord s{};
        s.session_number = ++number;
        s.tape_number = tapes[r];
        s.session_type = type;
        s.s20 = static_cast<std::uint32_t>(r + 1);
        if (writer.AddSession(s, host, drive) == 0) cli.Fail("cannot write session " + std::to_string(number));
        // Such a round exists in every run, since --sessions is at least 1.
        const bool full = r == o.erased;  // the first on a current tape
        std::vector<std::string> paths;
        // Directories are written in each session, also those whose files are skipped there.
        for (const Tree::Directory& dir : tree.directories) {
          const std::string& parent = dir.parent < 0 ? top : paths[static_cast<std::size_t>(dir.parent)];
          paths.push_back(writer.AddItem(number, type, parent, dir.name, 6, static_cast<std::uint32_t>(r + 1)));
        }
        for (std::size_t f = 0; f < tree.files.size(); ++f) {
          // Tests the position in the tree, so the partial sessions of a volume repeat the same
          // files: 0, 10, 20 and so on by default.
          if (!full && f % static_cast<std::size_t>(o.changed) != 0) continue;
          const auto& [dir, name] = tree.files[f];
          std::string path = writer.AddItem(number, type, paths[dir], name, 7, static_cast<std::uint32_t>(r + 1),
                                            static_cast<std::uint32_t>(1000 + f));
          if (o.list && r == o.erased) std::cout << number << '\t' << path << '\n';
          // Reports about every tenth of the way, and not at all below 10000 records: a total of
          // 12000 reports at 1200, 2400 and so on.
          if (++written >= next_report && total >= 10000) {
            std::fprintf(stderr, "%s: %lld of %lld file records\n", vxcatgen::kProgram, written, total);
            next_report += total / 10;
          }
        }
      }
    }
    if (!writer.Commit()) cli.Fail("cannot commit the catalog's last records");
    // last_session() still gives the number found at opening, so the difference is what this run
    // added.
    std::fprintf(stderr, "%s: %lld computers, %lld volumes, %u sessions, %lld file records\n", vxcatgen::kProgram,
                 o.computers, volumes, static_cast<unsigned>(number - writer.last_session()), written);
  }
  vxcatgen::CloseCatalogSession(session);
  return result;
}
