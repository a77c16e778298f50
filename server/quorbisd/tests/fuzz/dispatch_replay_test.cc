// Replays the request dispatch fuzz target's seed corpus, and every
// truncation and a sweep of byte changes of each seed, in the normal test
// run: the server answers each request with a reply that decodes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dispatch_fuzz.h"
#include "plat/process_root.h"

namespace {

namespace fs = std::filesystem;

const std::string& kRoot = plat::ProcessTestRoot();

std::vector<std::vector<std::uint8_t>> Corpus() {
  fs::path dir = fs::path(VAULTRIX_SOURCE_DIR) / "server/quorbisd/tests/fuzz/corpus/dispatch";
  std::vector<std::vector<std::uint8_t>> seeds;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return seeds;
}

TEST(QuorbisDispatchFuzzReplay, Seeds) {
  auto seeds = Corpus();
  ASSERT_GE(seeds.size(), 40u);
  for (const auto& seed : seeds) {
    quorbis_fuzz::DispatchOne(seed.data(), seed.size());
    for (std::size_t n = 0; n < seed.size(); ++n) quorbis_fuzz::DispatchOne(seed.data(), n);
    for (std::size_t at = 0; at < seed.size(); ++at) {
      for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x01}, std::uint8_t{0x80}}) {
        std::vector<std::uint8_t> changed = seed;
        changed[at] = value;
        quorbis_fuzz::DispatchOne(changed.data(), changed.size());
      }
    }
  }
}

}  // namespace
