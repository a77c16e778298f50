// Writes the seed corpus of the request dispatch fuzz target into the
// directory given (kept in tests/fuzz/corpus/dispatch).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dispatch_fuzz.h"

using namespace quorbis_fuzz;

namespace {

// Builds a fixed-size record of n bytes that starts with the text and is zero from there on.
// Zeros(34, "seeduser"), for example, is 8 bytes of text and 26 zeros.
std::vector<std::uint8_t> Zeros(std::size_t n, const std::string& text = "") {
  std::vector<std::uint8_t> out(n, 0);
  // At most n - 1 bytes are copied, so the last byte stays zero and longer text is cut rather than
  // written past the end. n must be at least 1, because n - 1 wraps round at 0.
  std::memcpy(out.data(), text.data(), std::min(n - 1, text.size()));
  return out;
}

// The data has one byte for each character and no terminator, so a request that also passes a
// count must match it: send_file sends "hello" with SeedShort(5).
SeedArg CharArray(const std::string& bytes) { return {0x80, std::vector<std::uint8_t>(bytes.begin(), bytes.end())}; }
SeedArg Double(double value) {
  // Form 1 is a plain double. Its data is the 8 bytes of the value as this machine lays them out
  // in memory.
  SeedArg a{1, std::vector<std::uint8_t>(8)};
  std::memcpy(a.data.data(), &value, 8);
  return a;
}
// Form 11 without bit 0x80 is a single structure. Its data is 2 + chars bytes long, so Struct(32)
// has 34 bytes, the size of the block that the user_modify seed sends to the same function.
SeedArg Struct(std::size_t chars) { return {11, Zeros(2 + chars, "\1\0name")}; }

// The name becomes the file name in the corpus, so it must be unique: a second seed of the same
// name would overwrite the first.
struct Seed {
  const char* name;
  std::vector<std::uint8_t> input;
};

}  // namespace

// Exits with 0 after writing every seed or showing the help, 1 when a file can't be written and 2
// on wrong usage. The directory must exist already, since opening a file in it does not create it.
int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
    // With argc 2 this branch is reached only through --help, so the usage goes to standard output
    // with status 0. Any other count is an error and goes to standard error with status 2.
    std::fprintf(argc == 2 ? stdout : stderr, "usage: quorbis_dispatch_fuzz_seeds DIRECTORY\n");
    return argc == 2 ? 0 : 2;
  }
  // A real handle holds a remote session id, which is known only when the request runs, so the
  // seeds store these placeholders. The low 16 bits are the database number: 0x7FFF0001 means
  // database 1.
  const std::uint32_t kDb0 = 0x7FFF0000, kDb1 = 0x7FFF0001;  // the caller's databases 0 and 1
  // The rows that pass kDb0 or kDb1 also pass false for the session id, as the handle carries it.
  // A number after a block or text is often its size, such as the 26 in db_add, and has to change
  // with it. The replay test requires at least 40 files and there are 52 rows here, so rows can't
  // be dropped freely.
  std::vector<Seed> seeds = {
      // A plain char where the record belongs: once a crash of the server.
      {"user_modify_char", MakeInput(false, 16, {SeedChar(0x4C)})},
      {"db_add_char", MakeInput(false, 7, {SeedChar(0x4C)})},
      {"config_modify_char", MakeInput(false, 12, {SeedChar(0x4C)})},
      {"user_modify_uchar", MakeInput(false, 16, {{7, {0x4C}}})},
      {"user_modify_char_ordinary", MakeInput(false, 16, {SeedChar(0x4C)}, true, true)},
      {"user_add", MakeInput(false, 10, {SeedBlock(Zeros(34, "seeduser"))})},
      {"user_modify", MakeInput(false, 16, {SeedBlock(Zeros(34, "seeduser"))})},
      {"user_modify_struct", MakeInput(false, 16, {Struct(32)})},
      {"user_get", MakeInput(false, 38, {SeedText("seeduser")})},
      {"user_del", MakeInput(false, 23, {SeedText("seeduser")})},
      {"db_add", MakeInput(false, 7, {SeedBlock(Zeros(42, "seeddb")), SeedBlock(Zeros(26, "seeddb.d01")),
                                      SeedShort(26)})},
      {"db_get", MakeInput(false, 34, {SeedText("vxtape")})},
      {"show_dbs", MakeInput(false, 44, {SeedShort(0), SeedShort(0), SeedShort(512)})},
      {"show_db_files", MakeInput(false, 45, {SeedText("vxtape"), SeedShort(0), SeedShort(0), SeedShort(512)})},
      {"config_get", MakeInput(false, 33, {})},
      {"config_modify", MakeInput(false, 12, {SeedBlock(Zeros(152, "VAULTRIX"))})},
      {"dev_add", MakeInput(false, 8, {SeedBlock(Zeros(58, "seeddev"))})},
      {"em_add", MakeInput(false, 9, {SeedBlock(Zeros(22, "seedmod"))})},
      {"family_add", MakeInput(false, 27, {SeedBlock(Zeros(10, "seedfam"))})},
      {"family_mem_add", MakeInput(false, 30, {SeedText("seedfam"), SeedText("vxtape")})},
      {"backup_ignore_add", MakeInput(false, 19, {SeedText("vxtape"), SeedBlock(Zeros(24, "x"))})},
      {"backup_stamp_verify", MakeInput(false, 55, {SeedText("vxtape"), SeedLong(7), SeedShort(1)})},
      {"err_info", MakeInput(false, 26, {SeedShort(-1021), SeedShort(64)})},
      {"send_file", MakeInput(false, 42, {SeedText("dir"), SeedText("seed.txt"), SeedShort(0), CharArray("hello"),
                                          SeedShort(5)})},
      {"recv_file", MakeInput(false, 41, {SeedText("dir"), SeedText("seed.txt"), SeedShort(0), SeedShort(64)})},
      {"statistics", MakeInput(false, 56, {SeedShort(64)})},
      {"system_log_write", MakeInput(false, 57, {SeedText("seed line")}, false)},
      {"system_log_opt_write", MakeInput(false, 58, {SeedText("seed line")}, false)},
      {"db_user_add", MakeInput(false, 59, {SeedText("vxtape"), SeedText("fuzzuser"), SeedShort(1), SeedShort(0)})},
      {"db_user_get", MakeInput(false, 61, {SeedText("vxtape"), SeedText("fuzzuser")})},
      {"get_dbd_filenames", MakeInput(false, 62, {SeedText("vxtape"), SeedText(""), SeedText("x")})},
      {"version", MakeInput(false, 64, {})},
      {"db_clone", MakeInput(false, 65, {SeedText("vxtape"), SeedText("seedclone"), SeedText(""), SeedShort(0)})},
      {"disk_free_space", MakeInput(false, 66, {})},
      {"set_min_free_space", MakeInput(false, 67, {Double(1.0)})},
      {"ini_set", MakeInput(false, 68, {SeedText("Seed"), SeedText("Key"), SeedText("Value")})},
      {"ini_get", MakeInput(false, 69, {SeedText("Seed"), SeedText("Key"), SeedShort(64), SeedShort(0)})},
      {"ini_set_private", MakeInput(false, 70, {SeedText("Seed"), SeedText("Key"), SeedText("V"), SeedText("a.ini"),
                                                SeedText("")})},
      {"login_enable", MakeInput(false, 25, {})},
      {"attach_engine", MakeInput(false, 4, {SeedText("_eqdm")})},
      {"module_handle", MakeInput(false, 6, {SeedText("_eqdm")})},
      {"detach_engine", MakeInput(false, 5, {SeedShort(1)})},
      {"login_bad", MakeInput(false, 0, {SeedText("VAULTRIX"), SeedText("nobody"), SeedText("x"), SeedShort(1)},
                              false)},
      // Module 1.
      {"eqdm_open", MakeInput(true, 62, {SeedText("vxtape"), SeedText("s")})},
      {"eqdm_open_char", MakeInput(true, 62, {SeedChar(0x4C), SeedText("s")})},
      {"eqdm_fillnew", MakeInput(true, 35, {SeedShort(1), SeedBlock(Zeros(64, "x")), SeedLong(kDb0)}, false)},
      {"eqdm_recread", MakeInput(true, 72, {SeedShort(1), SeedLong(kDb1)}, false)},
      {"eqdm_keyfind", MakeInput(true, 50, {SeedLong(1), SeedChar(0x4C), SeedLong(kDb0)}, false)},
      {"eqdm_crread", MakeInput(true, 16, {SeedLong(1), SeedLong(kDb0)}, false)},
      {"eqdm_dict", MakeInput(true, 31, {SeedShort(2), SeedShort(0), SeedLong(kDb0)}, false)},
      {"eqdm_close", MakeInput(true, 0, {})},
      {"eqdm_errinfo", MakeInput(true, 34, {SeedShort(-3)})},
  };
  // Files of the same name are replaced and others in the directory are left alone. The seed of a
  // removed or renamed row must be deleted by hand, or the replay test goes on reading it.
  for (const Seed& s : seeds) {
    std::string path = std::string(argv[1]) + "/" + s.name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(s.input.data()), static_cast<std::streamsize>(s.input.size()));
    // One check covers both steps, because a stream that failed to open stays failed through the
    // write. Seeds written before the failure remain in the directory.
    if (!out) {
      std::fprintf(stderr, "quorbis_dispatch_fuzz_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
