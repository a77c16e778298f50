// The real `alert` process on queue and event directories that someone with
// write access to them has prepared: nothing outside the service's
// directories is read, written or deleted, and the next good alert is still
// delivered.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <map>

#include "alert_fixture.h"
#include "common/event_table.h"
#include "fixtures/mail/alert_runner.h"
#include "fixtures/smb/popup_receiver.h"
#include "plat/messenger.h"
#include "plat/netmap.h"

namespace alert {
namespace {

namespace fs = std::filesystem;
using testing::EncodeRecord;
using testing::MakeRecord;

// The loop compares the receiver's whole list of pop-ups with this one text, so a hostile record
// that gets through fails its case even when the good alert arrives too.
constexpr const char* kGoodText = "good news";

// The alert program runs as a process of its own on root_'s directory tree, so a case acts on it
// only through files and settings. Whatever it does is read back from Home, from outside_ and from
// the receiver.
class HostileQueueTest : public testing::AlertFixture {
 public:
  // The cases of the table below arrange and check through these.
  using AlertFixture::context_;
  using AlertFixture::Exists;
  using AlertFixture::InHome;
  using AlertFixture::Log;
  using AlertFixture::root_;
  using AlertFixture::WriteFile;
  using AlertFixture::WritePair;

  HostileQueueTest() : outside_(root_.dir() + "/outside") {
    root_.platform().registry().CreateKey(plat::Hive::kLocalMachine, plat::kMessengerKey, "", 0,
                                          plat::KEY_ALL_ACCESS, &messenger_);
    // Pop-ups go to the port the receiver listens on. The key stays open in messenger_ because
    // TimeoutMs is changed from case to case.
    messenger_.SetDword("Port", receiver_.port());
    plat::NetworkMap map(root_.platform().registry());
    // Both machine names lead to the same address, so one receiver plays both and tells them apart
    // by the name called.
    map.SetMachine({std::string(plat::kDefaultProvider), "LAB", "DESK", "127.0.0.1"});
    map.SetMachine({std::string(plat::kDefaultProvider), "LAB", "STALL", "127.0.0.1"});
    receiver_.set_keep_alive_name("STALL");
    // The modes differ on purpose: they are part of the snapshot, so a mode changed through a link
    // shows up just like changed content.
    Outside("secret", "root only", 0600);
    for (const char* name : {"a", "b", "c"}) Outside(name, name, 0644);
  }

  // An empty Home whose applications broadcast to the receiver.
  void FreshHome() {
    // remove_all deletes a link itself and does not follow it, so links left by the previous case
    // go while their targets outside stay.
    fs::remove_all(home_);
    fs::create_directories(home_ + "/LOG");
    // EVIL gets the same working set-up as GOOD. Its records would therefore reach DESK if they
    // were accepted, and a missing pop-up cannot be put down to a missing configuration.
    alertcommon::AppConfig config = testing::EnabledConfig(alertcommon::kSlotBroadcast);
    alertcommon::BroadcastRecipient desk;
    desk.name.Set("DESK");
    config.broadcast.push_back(desk);
    ASSERT_EQ(plat::kSuccess, context_.config.SaveAppConfig("GOOD", config));
    ASSERT_EQ(plat::kSuccess, context_.config.SaveAppConfig("EVIL", config));
    // The stalling case sets this value; left in place it would also shorten the time-out of the
    // cases after it.
    messenger_.DeleteValue("TimeoutMs");
  }

  void Outside(const std::string& name, const std::string& content, unsigned mode) {
    root_.Write("outside/" + name, content);
    chmod((outside_ + "/" + name).c_str(), mode);
  }
  void Link(const std::string& in_home, const std::string& target) {
    ASSERT_EQ(0, symlink(target.c_str(), InHome(in_home).c_str())) << in_home;
  }
  // A record that must never be delivered or recorded.
  std::string Evil(const std::string& message) {
    // The application name is what the loop searches the event files for, so such a record leaves
    // a trace whether it is delivered or only recorded.
    return EncodeRecord(MakeRecord(66, kActionBroadcast, 2, "EVIL", message));
  }
  // A record of its own (alert 66, attachments in ev66) that may be recorded.
  static std::string Plain() { return EncodeRecord(MakeRecord(66, 0, 2, "PLAIN", "plain")); }

  // Every file outside: name, mode and content.
  std::map<std::string, std::string> Snapshot() const {
    // Keyed by path, so two snapshots compare equal whatever order the directory is read in; an
    // added, removed or altered file makes them differ. Times are left out.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(outside_)) {
      struct stat st;
      lstat(e.path().c_str(), &st);
      files[e.path().string()] =
          std::to_string(st.st_mode) + ":" + plat::TestRoot::Read(e.path().string());
    }
    return files;
  }
  std::vector<std::string> PopupTexts() const {
    std::vector<std::string> texts;
    for (const auto& p : receiver_.popups()) texts.push_back(p.text);
    return texts;
  }
  std::string AllRecords() const {
    std::string all;
    for (const auto& e : fs::directory_iterator(home_)) {
      if (e.path().extension() == ".REC") all += plat::TestRoot::Read(e.path().string());
    }
    return all;
  }

  std::string outside_;
  vxtest::PopupReceiver receiver_;  // DESK takes pop-ups, STALL only sends keep-alives
  plat::RegKey messenger_;          // the messenger's settings
};

// `arrange` runs on a fresh Home before the good pair is written. `check` runs while the program
// is still up, after the good marker has gone; a null one means that the loop's common checks are
// enough.
struct HostileCase {
  const char* what;
  std::function<void(HostileQueueTest&)> arrange;
  std::function<void(HostileQueueTest&)> check;
};

TEST_F(HostileQueueTest, NothingOutsideIsTouchedAndTheNextAlertGoesOut) {
  if (!vxtest::AlertRunner::Built()) GTEST_SKIP() << "the alert program is not built";
  using T = HostileQueueTest;
  const HostileCase cases[] = {
      {"an attachment directory that is a link",
       [](T& t) {
         // Alert 66 takes its attachments from ev66, so following this link would list the files
         // in outside_ as attachments and then delete them.
         t.Link("ev66", t.outside_);
         t.WritePair("L", t.Plain(), 1000);
       },
       [](T& t) { EXPECT_TRUE(fs::is_symlink(t.InHome("ev66"))); }},
      {"an attachment that is a link",
       [](T& t) {
         t.root_.Write("drive_c/ALERT/ev66/plain", "plain");
         t.Link("ev66/secret", t.outside_ + "/secret");
         t.WritePair("L", t.Plain(), 1000);
       },
       [](T& t) {
         // The link goes as itself (what it names is checked to stay), and
         // with it the directory.
         EXPECT_FALSE(fs::is_symlink(fs::symlink_status(t.InHome("ev66/secret"))));
         EXPECT_FALSE(fs::exists(fs::symlink_status(t.InHome("ev66"))));
       }},
      {"a record that is a link",
       [](T& t) {
         // The target is a well-formed record of a configured application, so only the link itself
         // can be the reason for refusing it.
         t.Outside("forged.dat", t.Evil("forged"), 0600);
         t.Link("F.DAT", t.outside_ + "/forged.dat");
         t.WriteFile("F.ACF", "", 1000);
       },
       [](T& t) {
         EXPECT_NE(std::string::npos,
                   t.Log().find("Queue entry ignored.file = C:\\ALERT\\F.ACF\r\n"))
             << t.Log();
       }},
      {"a marker that is a link",
       [](T& t) {
         // Here the record is a regular file and only the marker is a link. That F.DAT remains
         // shows the pair was not consumed.
         t.Link("F.ACF", t.outside_ + "/a");
         t.WriteFile("F.DAT", t.Evil("linked marker"), 1000);
       },
       [](T& t) { EXPECT_TRUE(t.Exists("F.DAT")); }},
      {"an event table and a log that are links",
       [](T& t) {
         // Both targets exist and are writable by their owner, so anything written through the
         // links would change the snapshot. Without a usable table even the good alert gets no
         // event file, yet its pop-up is still required.
         t.Link("ALRECORD.TBL", t.outside_ + "/a");
         t.Link("LOG/ALERT.LOG", t.outside_ + "/b");
       },
       [](T& t) { EXPECT_FALSE(t.Exists("00000001.REC")); }},
      {"a queue name that climbs out of Home",
       [](T& t) {
         t.Outside("V.ACF", "", 0644);
         t.Outside("V.DAT", t.Evil("escaped"), 0644);
         // Backslashes are ordinary characters in a file name here, so this is one file in Home.
         // Read as a Windows path from C:\ALERT, it climbs two levels to outside/V.ACF, where a
         // complete pair waits.
         t.WriteFile("..\\..\\outside\\V.ACF", "", 1000);
       },
       [](T& t) { EXPECT_TRUE(t.Exists("..\\..\\outside\\V.ACF")); }},
      {"a record that is a FIFO",
       [](T& t) {
         // Opening a FIFO for reading normally blocks until a writer comes, and none does. A
         // worker caught there would never reach the good pair, and the wait in the loop would run
         // out.
         ASSERT_EQ(0, mkfifo(t.InHome("F.DAT").c_str(), 0666));
         t.WriteFile("F.ACF", "", 1000);
       },
       nullptr},
      {"a marker that is a FIFO",
       [](T& t) {
         ASSERT_EQ(0, mkfifo(t.InHome("F.ACF").c_str(), 0666));
         t.WriteFile("F.DAT", t.Evil("fifo marker"), 1000);
       },
       nullptr},
      {"a counter at its maximum",
       [](T& t) {
         alertcommon::EventTableHeader header;
         // Counting one more warning would overflow the signed 32-bit field; the check expects it
         // to stay at 2147483647.
         header.warning = std::numeric_limits<std::int32_t>::max();
         std::string block(alertcommon::kEventBlockSize, '\0');
         header.Encode(reinterpret_cast<std::uint8_t*>(block.data()));
         t.WriteFile("ALRECORD.TBL", block, 1000);
       },
       [](T& t) {
         std::string table = plat::TestRoot::Read(t.InHome("ALRECORD.TBL"));
         alertcommon::EventTableHeader header;
         header.Decode(reinterpret_cast<const std::uint8_t*>(table.data()), table.size());
         EXPECT_EQ(std::numeric_limits<std::int32_t>::max(), header.warning);
       }},
      {"a messenger peer that only sends keep-alives",
       [](T& t) {
         // A peer that keeps sending never lets a wait for the next message run out. Half a second
         // for the stalled delivery leaves ample room within the ten seconds allowed for the good
         // alert.
         t.messenger_.SetDword("TimeoutMs", 500);
         alertcommon::AppConfig config = testing::EnabledConfig(alertcommon::kSlotBroadcast);
         alertcommon::BroadcastRecipient stall;
         stall.name.Set("STALL");
         config.broadcast.push_back(stall);
         ASSERT_EQ(plat::kSuccess, t.context_.config.SaveAppConfig("SLOW", config));
         t.WritePair("S", EncodeRecord(MakeRecord(67, kActionBroadcast, 2, "SLOW", "stalled")),
                     1000);
       },
       [](T& t) { EXPECT_FALSE(t.Exists("S.ACF")); }},
      {"line breaks in a queue name",
       [](T& t) { t.WriteFile("A\r\nFORGED.ACF", "", 3000); },
       [](T& t) {
         // This marker is dated 3000, after the good one at 2000, so its log line may not be there
         // yet when the good marker disappears.
         ASSERT_TRUE(vxtest::WaitUntil(
             [&] { return t.Log().find("FORGED") != std::string::npos; }, 5000));
         // The marker has no record, so opening it fails and the name is logged. The name's CR and
         // LF must appear as \x0D\x0A, which leaves the CR LF at the end as the only real line
         // break.
         EXPECT_NE(std::string::npos,
                   t.Log().find("Open file failed.file = C:\\ALERT\\A\\x0D\\x0AFORGED.DAT\r\n"))
             << t.Log();
         EXPECT_EQ(std::string::npos, t.Log().find("\nFORGED")) << t.Log();
       }},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case on a Home of its own, so no case's leftovers help another.
    FreshHome();
    receiver_.Reset();
    c.arrange(*this);
    // Dated after the hostile entries at 1000, so the worker meets those first and has to get past
    // them.
    WritePair("GOOD", EncodeRecord(MakeRecord(5, kActionBroadcast, 2, "GOOD", kGoodText)), 2000);
    // Taken after `arrange`, since some cases add files outside themselves, and before the program
    // starts.
    const auto before = Snapshot();

    vxtest::AlertRunner alert(root_.dir(), 20);
    ASSERT_TRUE(alert.Start());
    // The marker's removal is the sign that the good pair has been dealt with.
    EXPECT_TRUE(vxtest::WaitUntil([&] { return !Exists("GOOD.ACF"); }, 10000)) << Log();
    if (c.check) c.check(*this);
    alert.Stop();

    // The program is stopped by now, so nothing changes while the results are compared. Equality
    // of the lists also rules out a second delivery of the good alert.
    EXPECT_EQ(PopupTexts(), std::vector<std::string>{kGoodText});
    EXPECT_EQ(before, Snapshot());
    EXPECT_EQ(std::string::npos, AllRecords().find("EVIL"));
    for (const auto& e : fs::directory_iterator(home_)) {
      if (e.path().extension() != ".REC") continue;
      EXPECT_EQ(fs::perms(0644), fs::status(e.path()).permissions() & fs::perms::mask) << e.path();
    }
  }
}

}  // namespace
}  // namespace alert
