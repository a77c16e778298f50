// A process with a private umask (the database server's 077) still makes
// what other users must reach with its own mode: registry keys, the pipe
// directory, the status blocks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "plat/pipe.h"
#include "plat/registry.h"
#include "plat/shared_block.h"
#include "plat/test_root.h"

namespace plat {
namespace {

unsigned ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
}

TEST(PrivateUmask, WhatOthersReachKeepsItsMode) {
  TestRoot root;
  const mode_t saved = ::umask(077);
  RegKey key;
  Status created = root.platform().registry().CreateKey(Hive::kLocalMachine, "SOFTWARE\\Shared\\Deep", "", 0,
                                                        KEY_ALL_ACCESS, &key);
  Status value = key.SetString("Name", "text");
  PipeServer pipe;
  Status served = pipe.Create(root.platform().root(), "shared", 4);
  SharedBlock block;
  Status kept = SharedBlock::Create(root.platform().root(), "StatusBlock", 32, &block);
  ::umask(saved);
  ASSERT_EQ(created, kSuccess);
  ASSERT_EQ(value, kSuccess);
  ASSERT_EQ(served, kSuccess);
  ASSERT_EQ(kept, kSuccess);

  const std::string registry = root.platform().root().RegistryDir();
  struct Case {
    std::string path;
    unsigned mode;
  } const cases[] = {
      {PipeDirectory(root.platform().root()), 0755},
      {root.platform().root().runtime + "/shm", 0755},
      {root.platform().root().runtime + "/shm/StatusBlock", 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ModeOf(c.path), c.mode);
  }
  // Every key directory on the way to the new key, and the value in it.
  std::size_t dirs = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(registry);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    SCOPED_TRACE(it->path().string());
    if (it->is_directory()) {
      ++dirs;
      EXPECT_EQ(ModeOf(it->path()), 0755u);
    } else {
      EXPECT_EQ(ModeOf(it->path()) & 044, 044u);
    }
  }
  EXPECT_GE(dirs, 3u);
}

}  // namespace
}  // namespace plat
