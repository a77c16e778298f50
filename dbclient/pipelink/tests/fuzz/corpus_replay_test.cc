// Replays the fuzz target's seed corpus in the normal test run. Each file is
// named "<expected code>-<what it holds>".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "reply_chunks.h"

namespace {

TEST(ReplyCorpusTest, EverySeedGivesItsExpectedCode) {
  std::filesystem::path dir =
      std::filesystem::path(VAULTRIX_SOURCE_DIR) / "dbclient/pipelink/tests/fuzz_corpus";
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    int expected = std::atoi(name.c_str());
    EXPECT_EQ(ncp_fuzz::FeedChunks(data.data(), data.size()), expected) << name;
    ++seen;
  }
  EXPECT_GE(seen, 10);
}

}  // namespace
