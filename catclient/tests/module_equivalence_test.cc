// Every list and history through the server's catalog module equals the
// one the client walks itself, entry for entry, on a catalog written by
// vxcatgen. The suite's run has directories of 10 files; the run labelled
// slow (MODULE_EQUIVALENCE_FILES=10000) directories of 10,000.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "callhub.h"
#include "catclient.h"
#include "plat/child_process.h"
#include "plat/test_root.h"
#include "recstub.h"
#include "server_fixture.h"

namespace {

using quorbis_test::Root;

// A list as its bytes; the block is released.
template <typename T>
std::string Take(T* block, std::uint32_t count) {
  // The comparison is on raw bytes, so padding between fields has to match too. A null block and
  // an empty list both become "", so this comparison does not tell them apart.
  std::string bytes = block ? std::string(reinterpret_cast<const char*>(block), count * sizeof(T)) : "";
  VXDBFreeList(block);
  return bytes;
}

template <typename T>
std::vector<T> Entries(const std::string& bytes) {
  // Copied with memcpy because a string's bytes need not be aligned for T. An empty string gives
  // an empty vector, whose data pointer may be null and is not used.
  std::vector<T> entries(bytes.size() / sizeof(T));
  if (!entries.empty()) std::memcpy(entries.data(), bytes.data(), entries.size() * sizeof(T));
  return entries;
}

std::string Hex(const std::string& bytes, std::size_t at, std::size_t size) {
  std::string text;
  char byte[4];
  for (std::size_t i = at; i < at + size && i < bytes.size(); ++i) {
    // Without the cast a byte such as 0xff would be sign-extended where char is signed, and would
    // print as ffffffff, too long for the 4-character buffer.
    std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(bytes[i]));
    text += byte;
  }
  return text;
}

// Where two lists of `size`-byte entries first differ, for the message.
std::string FirstDifference(const std::string& client, const std::string& module, std::size_t size) {
  // Lists of different length are described by their counts alone. The loop below can therefore
  // step through both in whole entries without running past the end of either.
  if (client.size() != module.size())
    return std::to_string(client.size() / size) + " entries here, " + std::to_string(module.size() / size) +
           " through the module";
  for (std::size_t at = 0; at < client.size(); at += size) {
    if (client.compare(at, size, module, at, size) != 0)
      return "entry " + std::to_string(at / size) + ": " + Hex(client, at, size) + " here, " +
             Hex(module, at, size) + " through the module";
  }
  return "";
}

struct Catalog {
  std::vector<std::string> generator_args;
  std::size_t per_directory;
  // Limits the cost in large directories: 40 of 10,000 entries are compared there, while a limit
  // equal to the directory size, as in the small catalog, compares every one.
  std::size_t histories_per_directory;  // file histories compared in each listing
};

const Catalog& TheCatalog() {
  // Computers of workstation (10) and server (20) sessions, so both server
  // lists have entries, and of types 24 and 23, whose paths join with "/"
  // and ":" (reached through the session lists); an erased tape and two
  // current ones; the first current session backs up every file.
  static const Catalog small{{"--computers", "4", "--volumes", "2", "--types", "10,20,24,23", "--sessions", "2", "--erased",
                              "1", "--files", "80", "--per-directory", "10", "--changed", "3"},
                             10,
                             10};
  static const Catalog large{{"--computers", "2", "--volumes", "1", "--types", "10,20", "--sessions", "2", "--erased",
                              "1", "--files", "20000", "--per-directory", "10000", "--changed", "100"},
                             10000,
                             40};
  // Only the exact text "10000" selects the large catalog; any other value, or none, gives the
  // small one.
  const char* files = std::getenv("MODULE_EQUIVALENCE_FILES");
  return files && std::string(files) == "10000" ? large : small;
}

// Each list is fetched twice, by the client's own walk and through the server's module, and Same
// compares the two. The test descends from servers to volumes to directories with the helpers
// below, and each step starts from the entries the client returned. tally_ and largest_directory_
// collect what was seen, so that the end of the test can show that enough was compared.
class ModuleEquivalence : public ::testing::Test {
 protected:
  void SetUp() override {
    // Schemas, user and module directory are in place before the server starts. The catalog is
    // generated once it runs, and the session, the module and the databases are opened after that.
    quorbis_test::UseShippedSchemas();
    quorbis_test::AddUser("admin", "mantle");
    quorbis_test::SetServerString("ModuleDirectory", quorbis_test::TestModuleDirectory());
    ASSERT_TRUE(server_.Start()) << server_.Errors();
    ASSERT_EQ(Generate(TheCatalog().generator_args), 0);
    ASSERT_EQ(s_login("VAULTRIX", "admin", "mantle", &session_), 0);
    ASSERT_EQ(VXDBLoadEM(&module_, session_), 0);
    ASSERT_NE(module_, 0);
    ASSERT_EQ(d_open("vxobject", "r", session_, &strings_), 0);
    ASSERT_EQ(d_open("vxtpsdat", "r", session_, &data_), 0);
  }
  void TearDown() override {
    // googletest calls TearDown even when an ASSERT in SetUp has failed, so a database may not
    // have been opened. Databases and module go before the session they were opened with.
    if (data_) d_iclose(data_);
    if (strings_) d_iclose(strings_);
    VXDBUnloadEM(module_, session_);
    s_logout(session_);
  }

  static int Generate(const std::vector<std::string>& args) {
    std::vector<std::string> argv{quorbis_test::Bin() + "vxcatgen"};
    argv.insert(argv.end(), args.begin(), args.end());
    plat::ChildOptions options;
    options.output = Root() + "/vxcatgen.out";
    plat::ChildProcess child;
    // A generator that cannot be started gives -1, and one that outlasts the wait is stopped.
    // SetUp accepts nothing but 0. The generator's output stays under the test root for looking
    // into a failure.
    if (!child.Start(argv, options)) return -1;
    if (!child.Wait(120000)) child.Stop(0);
    return child.exit_code();
  }

  // One list of both paths: equal, entry for entry. Returns the client's.
  template <typename T>
  std::vector<T> Same(const std::string& list, const std::string& of, T* client, std::uint32_t client_count,
                      T* module, std::uint32_t module_count) {
    // Take releases both blocks, so the callers' pointers are invalid after this call.
    const std::string here = Take(client, client_count), there = Take(module, module_count);
    Tally& t = tally_[list];
    ++t.lists;
    t.entries += client_count;
    // A difference is recorded without ending the test. The walk goes on with the client's
    // entries, so one wrong list from the module does not change what is compared next.
    EXPECT_EQ(here, there) << list << " of " << of << ": " << FirstDifference(here, there, sizeof(T));
    return Entries<T>(here);
  }

  std::vector<VXDBListEntry> ServerList(std::uint32_t flag) {
    std::uint32_t n = 0, m = 0;
    VXDBListEntry* client = VXDBGetServerList(session_, flag, &n);
    VXDBListEntry* module = VXDBemGetServerList(module_, session_, flag, &m);
    return Same("server list, flag " + std::to_string(flag), "the catalog", client, n, module, m);
  }

  std::vector<VXDBListEntry> VolumeList(const VXDBListEntry& computer) {
    std::uint32_t n = 0, m = 0;
    VXDBListEntry* client = VXDBGetVolumeList(session_, strings_, &computer, &n);
    VXDBListEntry* module = VXDBemGetVolumeList(module_, session_, strings_, &computer, &m);
    return Same("volume list", "host " + std::to_string(computer.field8), client, n, module, m);
  }

  void Histories(const VXDBListEntry& item) {
    const std::string of = "kind " + std::to_string(item.kind) + " entry at " + std::to_string(item.address) +
                           " of session " + std::to_string(item.session_number);
    std::uint32_t n = 0, m = 0;
    VXDBVersionRecord* client = VXDBGetVersionHistory(session_, strings_, &item, &n);
    VXDBVersionRecord* module = VXDBemGetVersionHistory(module_, session_, strings_, &item, &m);
    Same("version history, kind " + std::to_string(item.kind), of, client, n, module, m);
    // A volume's history can also be asked for through a call of its own, which has to give the
    // same list. The client's history is fetched again because Same has already released the first
    // one.
    if (item.kind != 5) return;
    client = VXDBGetVersionHistory(session_, strings_, &item, &n);
    module = VXDBemGetVolumeVersionHistory(module_, session_, strings_, &item, &m);
    Same("volume version history", of, client, n, module, m);
  }

  // The directory's items, its items' histories (a sample of the files'
  // in large directories) and its subdirectories, all the way down.
  void Directory(const VXDBListEntry& parent) {
    std::uint32_t n = 0, m = 0;
    VXDBListEntry* client = VXDBGetDataList(nullptr, strings_, data_, &parent, &n);
    VXDBListEntry* module = VXDBemGetDataList(module_, session_, strings_, data_, &parent, &m);
    const std::vector<VXDBListEntry> items =
        Same("data list", "session " + std::to_string(parent.session_number) + " path at " +
                              std::to_string(parent.kind == 6 ? parent.address : parent.field8),
             client, n, module, m);
    // Recorded on the way down and compared at the end with the size the generator was asked for.
    largest_directory_ = std::max(largest_directory_, items.size());
    const std::size_t files = items.size();
    // With 10,000 items and 40 histories the stride is 250, so entries 0, 250, ... 9750 are taken,
    // and the last one as well. With 10 and 10 it is 1. The lower bound of 1 keeps a directory
    // with fewer items than histories from giving a stride of 0, which the remainder below could
    // not divide by.
    const std::size_t stride = std::max<std::size_t>(1, files / TheCatalog().histories_per_directory);
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].kind == 6 || i % stride == 0 || i + 1 == items.size()) Histories(items[i]);
      // Recursion ends at directories without entries of kind 6. The items are a copy, so no block
      // of the client's stays held during the descent.
      if (items[i].kind == 6) Directory(items[i]);
    }
  }

  struct Tally {
    std::size_t lists = 0, entries = 0;
  };
  std::map<std::string, Tally> tally_;
  std::size_t largest_directory_ = 0;
  quorbis_test::ServerProcess server_;
  std::int16_t session_ = 0, module_ = 0;
  std::uint32_t strings_ = 0, data_ = 0;
};

TEST_F(ModuleEquivalence, EveryListAndHistoryEqualsTheClientsWalk) {
  for (std::uint32_t flag : {0u, 1u}) {
    for (const VXDBListEntry& computer : ServerList(flag)) {
      for (const VXDBListEntry& volume : VolumeList(computer)) {
        Histories(volume);
        Directory(volume);
      }
    }
  }
  std::uint32_t n = 0, m = 0;
  VXDBTapeEntry* client_tapes = VXDBGetTapeList(session_, &n);
  VXDBTapeEntry* module_tapes = VXDBemGetTapeList(module_, session_, &m);
  // The tape list is compared once, before the loop body runs, so n and m can be used again for
  // the session lists inside.
  for (const VXDBTapeEntry& tape : Same("tape list", "the catalog", client_tapes, n, module_tapes, m)) {
    VXDBListEntry* client = VXDBGetSessionList(session_, &tape, &n);
    VXDBListEntry* module = VXDBemGetSessionList(module_, session_, &tape, &m);
    // The length is bounded by the array, so a name that fills it without a terminator is still
    // read correctly.
    const std::string name(tape.name, strnlen(tape.name, sizeof tape.name));
    for (const VXDBListEntry& s : Same("session list", "tape " + name, client, n, module, m)) {
      // Each session's top directory, also the older sessions' that no
      // volume list shows.
      Directory(VXDBListEntry{5, s.session_type, s.session_number, s.field4, s.field8, s.field8, s.field16, 0, 0, 0});
    }
  }

  // Each kind of list was compared, and on what it is meant for.
  for (const char* list : {"server list, flag 0", "server list, flag 1", "volume list", "tape list", "session list", "data list",
                           "version history, kind 5", "version history, kind 6", "version history, kind 7",
                           "volume version history"}) {
    // Two empty lists are equal, so without this check the test could pass having compared
    // nothing. A kind that was never reached gets a new tally of zero here and fails.
    EXPECT_GT(tally_[list].entries, 0u) << list;
    std::printf("%-26s %6zu lists, %8zu entries\n", list, tally_[list].lists, tally_[list].entries);
  }
  // Shows that the catalog really had directories of the intended size, which is the point of the
  // large run.
  EXPECT_EQ(largest_directory_, TheCatalog().per_directory);
}

}  // namespace
