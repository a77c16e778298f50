// Replays the fuzz targets' seed corpus, and every truncation and a sweep of
// byte changes of each seed, in the normal test run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode_fuzz.h"

namespace {

namespace fs = std::filesystem;

// A missing corpus directory makes directory_iterator throw, which fails the test. The order of
// the seeds is unspecified and nothing depends on it.
std::vector<std::vector<uint8_t>> Corpus(const std::string& name) {
  fs::path dir = fs::path(VAULTRIX_SOURCE_DIR) / "dbclient/callhub/tests/fuzz/corpus" / name;
  std::vector<std::vector<uint8_t>> seeds;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return seeds;
}

// The targets return nothing, so a fault shows only as a crash or a sanitizer report. A seed of n
// bytes costs 1 + n + 5n calls: 241 for 40 bytes.
void Replay(const std::vector<std::vector<uint8_t>>& seeds, void (*target)(const uint8_t*, std::size_t)) {
  for (const auto& seed : seeds) {
    target(seed.data(), seed.size());
    for (std::size_t n = 0; n < seed.size(); ++n) target(seed.data(), n);
    for (std::size_t at = 0; at < seed.size(); ++at) {
      // 0x0C and 0x0D are the structure and end codes, so these changes open and close nesting in
      // odd places.
      for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x0C}, uint8_t{0x0D}, uint8_t{0x80}}) {
        std::vector<uint8_t> changed = seed;
        changed[at] = value;
        target(changed.data(), changed.size());
      }
    }
  }
}

TEST(CallhubFuzzReplay, NativeDecoderSeeds) {
  auto seeds = Corpus("native");
  // Without this check an empty corpus would pass with nothing replayed.
  ASSERT_GE(seeds.size(), 3u);
  Replay(seeds, callhub_fuzz::NativeDecodeOne);
}

TEST(CallhubFuzzReplay, PortableDecoderSeeds) {
  auto seeds = Corpus("xdr");
  ASSERT_GE(seeds.size(), 3u);
  Replay(seeds, callhub_fuzz::XdrDecodeOne);
}

}  // namespace
