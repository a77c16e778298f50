// The server on a small file system (a 16 MB tmpfs holding the databases and
// the server's files, mounted for the test; skipped unless run as root): the
// system log stays within its limit and the minimum free space, an ordinary
// user has a share of it, and a full disk is logged once per episode.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalog.h"
#include "object_record.h"
#include "plat/test_root.h"
#include "recstub.h"
#include "server_fixture.h"
#include "sysops.h"

namespace {

using quorbis_test::AddUser;
using quorbis_test::Root;
using quorbis_test::ServerProcess;

constexpr const char* kServer = "VAULTRIX";
constexpr std::int16_t kLogShareUsed = -1050;
constexpr std::int16_t kBelowMinFreeSpace = -1027;
constexpr std::int16_t kStorageFailed = -19;
constexpr std::uint64_t kLogLimit = 4 * 1024 * 1024;

std::uint64_t FreeBytes(const std::string& dir) {
  struct statvfs st;
  return ::statvfs(dir.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize : 0;
}

std::uint64_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class QuorbisSmallDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system (tmpfs, size=16m)";
    small_ = Root() + "/small";
    ::mkdir(small_.c_str(), 0700);
    if (::mount("tmpfs", small_.c_str(), "tmpfs", 0, "size=16m,mode=0700") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    mounts_.push_back(small_);
    // The databases and the server's files (system log, INI file) on it.
    for (const char* dir : {"db", "quorbis"}) {
      const std::string from = small_ + "/" + dir, to = Root() + "/" + dir;
      ::mkdir(from.c_str(), 0700);
      ::mkdir(to.c_str(), 0700);
      ASSERT_EQ(::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
      mounts_.insert(mounts_.begin(), to);
    }
    AddUser("admin", "mantle");
    quorbis::Catalog catalog;
    std::string error;
    ASSERT_TRUE(catalog.Open(Root() + "/db", &error)) << error;
    ASSERT_EQ(catalog.AddUser({"clerk", "staff", false}, "pw"), 0);
    quorbis_test::UseShippedSchemas();
    ASSERT_TRUE(server_.Start()) << server_.Errors();
    ASSERT_EQ(s_login(kServer, "admin", "mantle", &admin_), 0);
  }
  void TearDown() override {
    if (admin_) s_logout(admin_);
    server_.child().Stop();
    for (const std::string& m : mounts_) ::umount2(m.c_str(), MNT_DETACH);
  }
  // 60 kB of text for one system log write.
  static std::string Text(char c) { return std::string(60 * 1000, c); }

  std::string small_;
  std::vector<std::string> mounts_;
  ServerProcess server_;
  int16_t admin_ = 0;
};

// 274 system-log writes of 60 kB by an ordinary user once filled the disk
// and the administrator's next d_fillnew failed with -29.
TEST_F(QuorbisSmallDisk, TheSystemLogKeepsToItsLimitsAndAnOrdinaryUserToAShare) {
  ASSERT_EQ(s_setMinFreeSpace(4.0 * 1024 * 1024, admin_), 0);
  int16_t clerk = 0;
  ASSERT_EQ(s_login(kServer, "clerk", "pw", &clerk), 0);
  const std::string text = Text('u');
  int written = 0, refused = 0;
  for (int i = 0; i < 274; ++i) {
    int16_t rc = s_systemLogWrite(text.c_str(), clerk);
    if (rc == 0) ++written;
    if (rc == kLogShareUsed) ++refused;
  }
  EXPECT_GT(written, 0);
  EXPECT_LE(written * text.size(), kLogLimit / 16) << "more than an ordinary user's share";
  EXPECT_EQ(written + refused, 274);
  EXPECT_EQ(s_logout(clerk), 0);
  EXPECT_GE(FreeBytes(small_), 4u * 1024 * 1024);

  // The administrator writes more than the limit: the log moves aside once
  // full, and the databases still take changes.
  const std::string more = Text('a');
  for (int i = 0; i < 274; ++i) ASSERT_EQ(s_systemLogWrite(more.c_str(), admin_), 0) << i;
  const std::string log = Root() + "/quorbis/system.log";
  EXPECT_LE(FileSize(log), kLogLimit);
  EXPECT_LE(FileSize(log + ".1"), kLogLimit);
  EXPECT_GT(FileSize(log + ".1"), kLogLimit / 2);
  uint32_t db = 0;
  ASSERT_EQ(d_open("vxobject", "s", admin_, &db), 0);
  quorbis_test::ObjectHead head = quorbis_test::MakeHead(1);
  EXPECT_EQ(d_fillnew(quorbis_test::kObjectHead, head.data(), db), 0);
  EXPECT_EQ(d_close(admin_), 0);

  // No write passes the minimum free space, an administrator's neither.
  ASSERT_EQ(s_setMinFreeSpace(static_cast<double>(FreeBytes(small_)) + 1024 * 1024, admin_), 0);
  EXPECT_EQ(s_systemLogWrite(more.c_str(), admin_), kBelowMinFreeSpace);
}

// A full disk fails the engine's changes with -19; the server's log says so
// once when it begins and once when there is room again, not per call.
TEST_F(QuorbisSmallDisk, AFullDiskIsLoggedOncePerEpisode) {
  uint32_t db = 0;
  ASSERT_EQ(d_open("vxobject", "s", admin_, &db), 0);
  std::uint32_t key = 0;
  auto fill_disk = [&] {
    const std::string filler = small_ + "/db/filler";
    FILE* f = std::fopen(filler.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    const std::string block(64 * 1024, 'f');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
    // Whatever is left, a page at a time.
    int fd = ::open(filler.c_str(), O_WRONLY | O_APPEND);
    while (::write(fd, block.data(), 512) > 0) {
    }
    ::close(fd);
  };
  auto failures = [&](int wanted) {
    int failed = 0;
    for (int i = 0; i < 2000 && failed < wanted; ++i) {
      quorbis_test::ObjectHead head = quorbis_test::MakeHead(++key, "full disk filler record");
      int16_t rc = d_fillnew(quorbis_test::kObjectHead, head.data(), db);
      if (rc == kStorageFailed) ++failed;
    }
    return failed;
  };
  const std::string full = "is full";
  fill_disk();
  ASSERT_EQ(failures(3), 3);
  EXPECT_EQ(Count(server_.Errors(), full), 1u) << server_.Errors();

  ASSERT_EQ(::unlink((small_ + "/db/filler").c_str()), 0);
  quorbis_test::ObjectHead head = quorbis_test::MakeHead(++key);
  EXPECT_EQ(d_fillnew(quorbis_test::kObjectHead, head.data(), db), 0);
  EXPECT_EQ(Count(server_.Errors(), "has room again"), 1u) << server_.Errors();

  fill_disk();
  ASSERT_EQ(failures(3), 3);
  EXPECT_EQ(Count(server_.Errors(), full), 2u) << "a second episode was not logged: " << server_.Errors();
  ::unlink((small_ + "/db/filler").c_str());
  EXPECT_EQ(d_close(admin_), 0);
}

}  // namespace
