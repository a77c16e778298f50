// Tapes and tape drives against the real server, in this process.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "callhub.h"
#include "catalog_fixture.h"
#include "catclient.h"
#include "context.h"
#include "fat_time.h"
#include "format_queue.h"
#include "plat/fake_clock.h"
#include "plat/fake_eventlog.h"
#include "plat/named_mutex.h"
#include "plat/named_semaphore.h"
#include "plat/root.h"
#include "recstub.h"

namespace {

// Runs the tape and drive calls of the catalog client and checks what they leave in the vxtape and
// vxtpdrv databases. The tests build requests with Tape, Format and Drive, send them through the
// VXDB calls, then read the records back, either through VXDBGetTapeInfo or straight from the
// databases under a login of their own. Two pieces of state reach across calls: the count of the
// BackupDB semaphore, which suspends updates while it is raised, and the client's queue of format
// requests, which a later format call works off.
const std::string& kRoot = quorbis_test::Root();

// Fills a fixed text field: NUL-filled, the text cut to the field.
template <std::size_t N>
void Fill(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  // A text of N bytes or more fills the field to its end and leaves no NUL, so readers of such a
  // field have to be bounded by its size.
  std::memcpy(field, text.data(), text.size() < N ? text.size() : N);
}


// The three times differ by 100 seconds, so a check can tell which of them went into which slot of
// registered. The identifiers 1 and 2 are also the defaults of Read, so a plain Read(name) finds
// this tape.
VXDBTapeRegistration Tape(const std::string& name, uint16_t a = 1, uint16_t b = 2) {
  VXDBTapeRegistration t{};
  Fill(t.name, name.c_str());
  t.id_a = a;
  t.id_b = b;
  t.time1 = 1000000000;  // 2001-09-09
  t.time2 = 1000000100;
  t.time3 = 1000000200;
  t.flags[0] = 7;
  return t;
}

// The previous identifiers are those Tape gives by default, so Format("OLD", "NEW") matches a tape
// registered as Tape("OLD"). The new tape gets 3 and 4, which Read must then be given.
VXDBTapeRegistration Format(const std::string& previous, const std::string& name) {
  VXDBTapeRegistration t = Tape(name, 3, 4);
  Fill(t.previous_name, previous.c_str());
  t.previous_id_a = 1;
  t.previous_id_b = 2;
  return t;
}

// A type of -1 reports that there is no drive at the address. The drive number does not tell
// drives apart: registering the same drive with another number adds no record.
VXDBDriveDescription Drive(uint8_t last_byte, int16_t type, const char* text1, uint32_t number = 5) {
  VXDBDriveDescription d{};
  d.address[0] = 0;  // a zero byte in the address is part of the key
  d.address[3] = last_byte;
  d.type = type;
  Fill(d.text1, text1);
  Fill(d.text2, "VENDOR");
  Fill(d.text3, "REV1");
  d.drive_number = number;
  return d;
}

// Every test gets a fresh catalog, which is why tape numbers can be checked as absolute values
// starting at 1. Drives, Errors and TapeCount log in for themselves and read the databases
// directly, so they also see retired and erased records.
class CatalogTapes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(catclient_test::FreshCatalog());
    ASSERT_TRUE(catclient::Load(platform_));
    catclient_test::SetDatabaseDword("EnableDelayPruning", 1);  // no pruning program from this test
    today_ = catclient::FatDate(clock_.UnixSeconds());
  }
  void TearDown() override {
    catclient::Unload();
    catclient_test::SetDatabaseDword("EnableDelayPruning", 0);
  }

  // The tape record, or a record of zeros (tape number 0) when there is none.
  VXDBTapeRecord Read(const std::string& name, uint16_t a = 1, uint16_t b = 2) {
    VXDBTapeRecord record{};
    VXDBGetTapeInfo(nullptr, name.c_str(), a, b, &record);
    return record;
  }

  // Every record of vxtpdrv of the drive address ending in `last_byte`.
  std::vector<VXDBDriveRecord> Drives(uint8_t last_byte) {
    std::vector<VXDBDriveRecord> records;
    std::int16_t session = catclient_test::Login();
    std::uint32_t db = catclient_test::OpenDb(session, "vxtpdrv", "r");
    const uint8_t address[4] = {0, 0, 0, last_byte};
    // The find lands on the first record of the address and the walk then follows the index, which
    // runs on into the next address. The comparison ends it there, over all four bytes, because a
    // string comparison would stop at the leading zeros.
    for (int16_t st = d_keyfind(21, address, db); st == 0; st = d_keynext(21, db)) {
      VXDBDriveRecord r{};
      EXPECT_EQ(d_recread(10000, &r, db), 0);
      if (std::memcmp(r.address, address, 4) != 0) break;
      records.push_back(r);
    }
    s_logout(session);
    return records;
  }

  // The error records of the active configuration of `last_byte`.
  std::vector<VXDBDriveErrorRecord> Errors(uint8_t last_byte) {
    std::vector<VXDBDriveErrorRecord> errors;
    std::int16_t session = catclient_test::Login();
    std::uint32_t db = catclient_test::OpenDb(session, "vxtpdrv", "r");
    const uint8_t address[4] = {0, 0, 0, last_byte};
    // Retired configurations are skipped. The first one with no retire date becomes the owner of
    // set 20000, which must be done before the set's members can be walked, and the search ends
    // with it. With no active configuration the result is empty.
    for (int16_t st = d_keyfind(21, address, db); st == 0; st = d_keynext(21, db)) {
      VXDBDriveRecord r{};
      d_recread(10000, &r, db);
      if (r.retire_date != 0) continue;
      d_setor(20000, db);
      for (int16_t m = d_findfm(20000, db); m == 0; m = d_findnm(20000, db)) {
        VXDBDriveErrorRecord e{};
        EXPECT_EQ(d_recread(10001, &e, db), 0);
        errors.push_back(e);
      }
      break;
    }
    s_logout(session);
    return errors;
  }

  // Counts by walking key 32 from its first entry to its last. An erased tape still counts, since
  // erasing sets a date and keeps the record.
  int TapeCount() {
    std::int16_t session = catclient_test::Login();
    std::uint32_t db = catclient_test::OpenDb(session, "vxtape", "r");
    int count = 0;
    for (int16_t st = d_keyfrst(32, db); st == 0; st = d_keynext(32, db)) ++count;
    s_logout(session);
    return count;
  }

  plat::FakeClock clock_;
  plat::FakeEventLog events_;
  // Built from clock_ and events_, so it must stay declared after them: members are initialised in
  // the order of their declaration.
  plat::Platform platform_{plat::Root::At(kRoot), clock_, events_};
  uint16_t today_ = 0;
};

TEST_F(CatalogTapes, NewTapesAreNumberedAndKnownOnesCounted) {
  VXDBTapeRegistration first = Tape("FIRST"), second = Tape("SECOND");
  ASSERT_EQ(VXDBRegisterTape(&first), 0);
  ASSERT_EQ(VXDBRegisterTape(&second), 0);
  EXPECT_EQ(Read("FIRST").tape_number, 1);
  EXPECT_EQ(Read("SECOND").tape_number, 2);

  VXDBTapeRegistration again = Tape("FIRST");
  again.time1 = 1100000000;  // not taken: the record has its time already
  again.flags[0] = 9;
  ASSERT_EQ(VXDBRegisterTape(&again), 0);
  ASSERT_EQ(VXDBRegisterTape(&again), 0);
  VXDBTapeRecord r = Read("FIRST");
  EXPECT_EQ(r.tape_number, 1);
  // The first registration creates the record with a count of 1 and the two repeats add one each,
  // giving 3. The flags and times stay those of the first registration.
  EXPECT_EQ(r.since_format[1], 3u);
  EXPECT_EQ(r.life[1], 3u);
  EXPECT_EQ(r.format_count, 0u);
  EXPECT_EQ(r.flags[0], 7);
  EXPECT_EQ(r.registered[0], catclient::FatTimestamp(1000000000));
  EXPECT_EQ(r.registered[2], catclient::FatTimestamp(1000000200));
  EXPECT_EQ(TapeCount(), 2);

  // Another identifier is another tape; an empty name or no argument is no work.
  VXDBTapeRegistration other = Tape("FIRST", 1, 3), unnamed = Tape("");
  ASSERT_EQ(VXDBRegisterTape(&other), 0);
  EXPECT_EQ(Read("FIRST", 1, 3).tape_number, 3);
  EXPECT_EQ(VXDBRegisterTape(&unnamed), 0);
  EXPECT_EQ(VXDBRegisterTape(nullptr), 0);
  EXPECT_EQ(TapeCount(), 3);
}

TEST_F(CatalogTapes, ANameFieldWithoutNulIsCutAtItsField) {
  VXDBTapeRegistration t = Tape("");
  std::memset(t.name, 'N', sizeof t.name);  // no NUL: identifiers and times follow
  ASSERT_EQ(VXDBRegisterTape(&t), 0);
  VXDBTapeRecord r = Read(std::string(24, 'N'));
  EXPECT_EQ(r.tape_number, 1);
  EXPECT_EQ(std::string(r.name, sizeof r.name), std::string(24, 'N'));
  EXPECT_EQ(r.id_a, 1);

  VXDBTapeRegistration f = Format("", "");
  std::memset(f.name, 'M', sizeof f.name);
  std::memset(f.previous_name, 'N', sizeof f.previous_name);
  // Both names of this format fill their fields. The previous one has to find the tape of 24 N's
  // under identifiers 1 and 2, shown by its erase date, and the new one becomes tape 2.
  f.previous_id_a = 1;
  f.previous_id_b = 2;
  ASSERT_EQ(VXDBFormatTape(&f), 0);
  EXPECT_EQ(Read(std::string(24, 'N')).erase_date, today_);
  EXPECT_EQ(Read(std::string(24, 'M'), 3, 4).tape_number, 2);
}

TEST_F(CatalogTapes, SuspendedUpdatesChangeNothing) {
  std::unique_ptr<plat::NamedSemaphore> backup_db;
  ASSERT_EQ(plat::NamedSemaphore::Open(platform_, "BackupDB", &backup_db), plat::kSuccess);
  // Raising the count suspends updates. The calls below still return 0, so their status does not
  // show that nothing was written; the empty databases do.
  ASSERT_EQ(backup_db->Release(1), plat::kSuccess);
  VXDBTapeRegistration t = Tape("SUSPENDED");
  VXDBTapeUsage usage{};
  VXDBDriveDescription drive = Drive(1, 4, "DLT");
  VXDBDriveErrorReport report{};
  EXPECT_EQ(VXDBRegisterTape(&t), 0);
  EXPECT_EQ(VXDBUpdateTape(&usage), 0);
  EXPECT_EQ(VXDBRegisterTapeDrv(nullptr, &drive), 0);
  EXPECT_EQ(VXDBHeadCleanTapeDrv(nullptr, 0, 0, 0, 1), 0);
  EXPECT_EQ(VXDBUsageTimeTapeDrv(nullptr, 0, 0, 0, 1, 5), 0);
  EXPECT_EQ(VXDBRegisterTapeDrvErr(nullptr, &report), 0);
  EXPECT_EQ(TapeCount(), 0);
  EXPECT_TRUE(Drives(1).empty());
  // The count is still there for the next caller.
  EXPECT_EQ(backup_db->Wait(0), plat::kWaitObject0);
  // The wait above took back the one count and this one times out, so the suspended calls neither
  // used up the count nor added to it. With the count at zero the same registration goes through.
  EXPECT_EQ(backup_db->Wait(0), plat::kWaitTimeout);
  EXPECT_EQ(VXDBRegisterTape(&t), 0);
  EXPECT_EQ(Read("SUSPENDED").tape_number, 1);
}

// Holds the named mutex `name` on a thread of its own until it ends.
class MutexHolder {
 public:
  MutexHolder(const plat::Platform& platform, const char* name) {
    thread_ = std::thread([this, &platform, name] {
      std::unique_ptr<plat::NamedMutex> mutex;
      bool held = plat::NamedMutex::Open(platform, name, &mutex) == plat::kSuccess &&
                  mutex->Wait(0) == plat::kWaitObject0;
      std::unique_lock<std::mutex> lock(mu_);
      state_ = held ? kHeld : kFailed;
      changed_.notify_all();
      changed_.wait(lock, [this] { return state_ == kDone; });
      if (held) mutex->Release();
    });
    std::unique_lock<std::mutex> lock(mu_);
    changed_.wait(lock, [this] { return state_ != kStarting; });
  }
  ~MutexHolder() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      state_ = kDone;
    }
    changed_.notify_all();
    thread_.join();
  }
  bool held() {
    std::lock_guard<std::mutex> lock(mu_);
    return state_ == kHeld;
  }

 private:
  enum State { kStarting, kHeld, kFailed, kDone };
  std::mutex mu_;
  std::condition_variable changed_;
  State state_ = kStarting;
  std::thread thread_;
};

TEST_F(CatalogTapes, AMutexNotHadInTimeMeansTheWorkWasNotDone) {
  VXDBTapeRegistration known = Tape("KNOWN");
  ASSERT_EQ(VXDBRegisterTape(&known), 0);
  VXDBDriveDescription drive = Drive(1, 4, "DLT");
  VXDBTapeRegistration fresh = Tape("FRESH");
  VXDBTapeRegistration format = Format("KNOWN", "SUCCESSOR");
  struct Case {
    const char* mutex;
    const char* what;
    std::function<int16_t()> call;
  } cases[] = {
      {"TapeEngineMutex", "register", [&] { return VXDBRegisterTape(&known); }},
      {"TapeEngineMutex", "read", [&] {
         VXDBTapeRecord r{};
         return VXDBGetTapeInfo(nullptr, "KNOWN", 1, 2, &r);
       }},
      {"TapeEngineMutex", "drive", [&] { return VXDBRegisterTapeDrv(nullptr, &drive); }},
      {"TapeEngineMutex", "format", [&] { return VXDBFormatTape(&format); }},
      {"TapeIDMutex", "a new tape's number", [&] { return VXDBRegisterTape(&fresh); }},
      {"QueueMutex", "format", [&] { return VXDBFormatTape(&format); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mutex) + ": " + c.what);
    catclient::Queue().Clear();
    MutexHolder holder(platform_, c.mutex);
    ASSERT_TRUE(holder.held());
    EXPECT_EQ(c.call(), catclient::kNotDone);  // the fake clock lets the 10 s pass at once
  }
  catclient::Queue().Clear();
  // Nothing of it was done.
  EXPECT_EQ(Read("KNOWN").since_format[1], 1u);
  EXPECT_EQ(Read("FRESH").tape_number, 0);
  EXPECT_EQ(Read("SUCCESSOR", 3, 4).tape_number, 0);
  EXPECT_TRUE(Drives(1).empty());
}

TEST(CatalogSuspension, WithoutTheSemaphoreNoUpdateIsMade) {
  ASSERT_TRUE(catclient_test::FreshCatalog());
  plat::FakeClock clock;
  plat::FakeEventLog events;
  plat::Platform platform(plat::Root::At(kRoot), clock, events);
  // "BackupDB" is taken by an object of another kind: the library cannot
  // open the semaphore, so it cannot tell whether updates are suspended.
  std::unique_ptr<plat::NamedMutex> squatter;
  ASSERT_EQ(plat::NamedMutex::Create(platform, "BackupDB", false, {}, &squatter), plat::kSuccess);
  ASSERT_TRUE(catclient::Load(platform));
  EXPECT_EQ(VXDBGetDBSemaphoreHandle(), nullptr);
  VXDBTapeRegistration t = Tape("UNCHECKED");
  VXDBTapeRegistration f = Format("", "UNCHECKED2");
  EXPECT_EQ(VXDBRegisterTape(&t), catclient::kNotDone);
  EXPECT_EQ(VXDBFormatTape(&f), catclient::kNotDone);
  EXPECT_EQ(VXDBEraseTape(&t), catclient::kNotDone);
  VXDBTapeRecord record{};
  EXPECT_EQ(VXDBGetTapeInfo(nullptr, "UNCHECKED", 1, 2, &record), 2);  // reads do not need it
  catclient::Unload();
}

TEST_F(CatalogTapes, FormatMakesASuccessorAndMarksTheOldTape) {
  VXDBTapeRegistration t = Tape("OLD");
  ASSERT_EQ(VXDBRegisterTape(&t), 0);
  VXDBTapeUsage usage{};
  Fill(usage.name, "OLD");
  usage.id_a = 1;
  usage.id_b = 2;
  // Nonzero counts make the old tape's counters differ from a new tape's, so the checks on the
  // successor can tell a counter that was reset from one that was carried over.
  for (uint32_t i = 0; i < 8; ++i) usage.counts[i] = 10 * (i + 1);
  ASSERT_EQ(VXDBUpdateTape(&usage), 0);
  VXDBTapeRecord old = Read("OLD");
  ASSERT_EQ(old.since_format[0], 10u);

  VXDBTapeRegistration f = Format("OLD", "NEW");
  f.flags[0] = 3;
  ASSERT_EQ(VXDBFormatTape(&f), 0);
  VXDBTapeRecord marked = Read("OLD"), successor = Read("NEW", 3, 4);
  EXPECT_EQ(marked.erase_date, today_);
  EXPECT_EQ(marked.tape_number, 1);
  EXPECT_EQ(successor.tape_number, 2);
  EXPECT_EQ(successor.format_count, old.format_count + 1);
  // The counters since the format start again at zero while the lifetime ones carry over. Index 1
  // is 0 here too: a successor is not counted as registered, unlike the tape with an unknown
  // previous label below, which starts at 1.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(successor.since_format[i], 0u) << i;
    EXPECT_EQ(successor.life[i], old.life[i]) << i;
  }
  EXPECT_EQ(successor.c0, old.c0);
  EXPECT_EQ(successor.flags[0], 3);
  EXPECT_EQ(successor.erase_date, 0);
  EXPECT_EQ(successor.registered[0], old.registered[0]);
  EXPECT_EQ(successor.registered[1], catclient::FatTimestamp(f.time2));

  // A label no record knows starts afresh; an empty new name only erases.
  VXDBTapeRegistration fresh = Format("NOSUCHTAPE", "FRESH");
  ASSERT_EQ(VXDBFormatTape(&fresh), 0);
  VXDBTapeRecord r = Read("FRESH", 3, 4);
  EXPECT_EQ(r.tape_number, 3);
  EXPECT_EQ(r.format_count, 1u);
  EXPECT_EQ(r.since_format[1], 1u);
  EXPECT_EQ(r.life[1], 1u);
  VXDBTapeRegistration erase_only = Format("FRESH", "");
  // FRESH was created under 3 and 4, so the defaults 1 and 2 that Format fills in would not find
  // it.
  erase_only.previous_id_a = 3;
  erase_only.previous_id_b = 4;
  ASSERT_EQ(VXDBFormatTape(&erase_only), 0);
  EXPECT_EQ(Read("FRESH", 3, 4).erase_date, today_);
  EXPECT_EQ(TapeCount(), 3);
}

TEST_F(CatalogTapes, EraseMarksTheTapeOnly) {
  VXDBTapeRegistration t = Tape("ERASED");
  ASSERT_EQ(VXDBRegisterTape(&t), 0);
  // The new name is given to show that an erase makes no successor: the count stays at 1. Erasing
  // a tape that has no record is no error either.
  VXDBTapeRegistration e = Format("ERASED", "IGNORED");
  ASSERT_EQ(VXDBEraseTape(&e), 0);
  VXDBTapeRecord r = Read("ERASED");
  EXPECT_EQ(r.erase_date, today_);
  EXPECT_EQ(r.since_format[1], 1u);
  EXPECT_EQ(TapeCount(), 1);
  VXDBTapeRegistration unknown = Format("NOSUCHTAPE", "");
  EXPECT_EQ(VXDBEraseTape(&unknown), 0);
}

TEST_F(CatalogTapes, TheEleventhQueuedRequestIsDroppedAndSaysSo) {
  std::unique_ptr<plat::NamedSemaphore> backup_db;
  ASSERT_EQ(plat::NamedSemaphore::Open(platform_, "BackupDB", &backup_db), plat::kSuccess);
  ASSERT_EQ(backup_db->Release(1), plat::kSuccess);
  for (int i = 0; i <= 10; ++i) {
    VXDBTapeRegistration f = Format("", "QUEUED" + std::to_string(i));
    EXPECT_EQ(VXDBFormatTape(&f), i < 10 ? 0 : catclient::kNotDone) << i;
  }
  VXDBTapeRegistration erase{};
  std::strcpy(erase.previous_name, "QUEUED0");
  EXPECT_EQ(VXDBEraseTape(&erase), catclient::kNotDone);  // no room either
  EXPECT_EQ(catclient::Queue().size(), 10u);
  EXPECT_EQ(TapeCount(), 0);
  ASSERT_EQ(backup_db->Wait(0), plat::kWaitObject0);
  // The next format applies the queue in order, then itself, for which the
  // full queue had no room.
  VXDBTapeRegistration next = Format("", "NEXT");
  EXPECT_EQ(VXDBFormatTape(&next), 0);
  EXPECT_EQ(catclient::Queue().size(), 0u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Read("QUEUED" + std::to_string(i), 3, 4).tape_number, i + 1) << i;
  EXPECT_EQ(Read("QUEUED10", 3, 4).tape_number, 0);
  EXPECT_EQ(Read("NEXT", 3, 4).tape_number, 11);
}

TEST_F(CatalogTapes, DriveRegistration) {
  // The steps build on each other, so records is a running total. A changed text or type retires
  // the active record and adds one: 1, 2, 3. Type -1 retires an active drive without adding a
  // record, but with none active it adds an active "no drive" record, 4 to 5; repeating that
  // changes nothing.
  struct Step {
    const char* what;
    VXDBDriveDescription drive;
    std::size_t records;  // of the address afterwards
    bool active;          // whether one of them is active
    const char* active_text1;
  } steps[] = {
      {"a new drive", Drive(1, 4, "DLT"), 1, true, "DLT"},
      {"the same drive again", Drive(1, 4, "DLT", 9), 1, true, "DLT"},
      {"another text", Drive(1, 4, "DLT2"), 2, true, "DLT2"},
      {"another type", Drive(1, 5, "DLT2"), 3, true, "DLT2"},
      {"no drive any more", Drive(1, -1, "DLT2"), 3, false, ""},
      {"only retired records", Drive(1, 5, "AIT"), 4, true, "AIT"},
      {"gone again", Drive(1, -1, ""), 4, false, ""},
      {"no drive, none active", Drive(1, -1, ""), 5, true, ""},
      {"no drive, still none", Drive(1, -1, ""), 5, true, ""},
      {"a drive where there was none", Drive(1, 4, "DLT"), 6, true, "DLT"},
  };
  // Another address after this one in the index.
  VXDBDriveDescription later = Drive(2, 4, "LATER");
  ASSERT_EQ(VXDBRegisterTapeDrv(nullptr, &later), 0);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    ASSERT_EQ(VXDBRegisterTapeDrv(nullptr, &s.drive), 0);
    std::vector<VXDBDriveRecord> records = Drives(1);
    EXPECT_EQ(records.size(), s.records);
    int active = 0;
    for (const VXDBDriveRecord& r : records) {
      if (r.retire_date != 0) {
        EXPECT_EQ(r.retire_date, today_);
        continue;
      }
      ++active;
      EXPECT_EQ(std::string(r.text1, strnlen(r.text1, sizeof r.text1)), s.active_text1);
      EXPECT_EQ(std::string(r.text3, 4), "REV1");
    }
    EXPECT_EQ(active, s.active ? 1 : 0);
  }
  // The changes at address 1 must not touch the neighbouring address in the index.
  EXPECT_EQ(Drives(2).size(), 1u);
}

TEST_F(CatalogTapes, CleaningUsageAndErrorsOfADrive) {
  VXDBDriveDescription drive = Drive(7, 4, "DLT", 12);
  ASSERT_EQ(VXDBRegisterTapeDrv(nullptr, &drive), 0);
  EXPECT_EQ(VXDBHeadCleanTapeDrv(nullptr, 0, 0, 0, 7), 0);
  EXPECT_EQ(VXDBHeadCleanTapeDrv(nullptr, 0, 0, 0, 7), 0);
  uint32_t date = 0, count = 0;
  EXPECT_EQ(VXDBGetHeadCleanTapeDrv(nullptr, 0, 0, 0, 7, &date, &count), 0);
  EXPECT_EQ(count, 2u);
  // The 16-bit date is sign-extended on its way to 32 bits. A FAT date from 2044 on has its top
  // bit set, so 0x8021 would arrive as 0xFFFF8021, and the expected value has to be widened the
  // same way.
  EXPECT_EQ(date, static_cast<uint32_t>(static_cast<int16_t>(today_)));
  EXPECT_EQ(VXDBGetHeadCleanTapeDrv(nullptr, 0, 0, 0, 7, nullptr, nullptr), 0);
  // A drive with no record gives 2, while null outputs, as above, are accepted for a known drive.
  EXPECT_EQ(VXDBGetHeadCleanTapeDrv(nullptr, 0, 0, 0, 99, &date, &count), 2);
  EXPECT_EQ(VXDBUsageTimeTapeDrv(nullptr, 0, 0, 0, 7, 30), 0);
  EXPECT_EQ(VXDBUsageTimeTapeDrv(nullptr, 0, 0, 0, 7, 12), 0);
  EXPECT_EQ(Drives(7).at(0).usage_time, 42u);

  // Use of a tape in the drive: the tape's first drive becomes this one.
  VXDBTapeRegistration t = Tape("USED");
  ASSERT_EQ(VXDBRegisterTape(&t), 0);
  VXDBTapeUsage usage{};
  Fill(usage.name, "USED");
  usage.id_a = 1;
  usage.id_b = 2;
  for (uint32_t i = 0; i < 8; ++i) usage.counts[i] = i + 1;  // U1..U8 = 1..8
  usage.drive_address[3] = 7;
  ASSERT_EQ(VXDBUpdateTape(&usage), 0);
  VXDBDriveRecord d = Drives(7).at(0);
  // The 42 is 30 + 12 from the two usage calls, and U7 adds 7. U8, U4 and U5 go to the drive's
  // counters; as the eight counts all differ, a mix-up would show.
  EXPECT_EQ(d.usage_time, 42u + 7);
  EXPECT_EQ(d.counters[0], 8u);
  EXPECT_EQ(d.counters[1], 4u);
  EXPECT_EQ(d.counters[2], 5u);
  VXDBTapeRecord r = Read("USED");
  EXPECT_EQ(r.first_drive, 12);
  EXPECT_EQ(r.c0, 3u);
  // Index 1 holds the 1 from the registration plus U2. U3 goes to c0 instead, so from index 2 on
  // entry i is U(i+2): index 2 is U4 = 4, index 6 is U8 = 8.
  const uint32_t since[7] = {1, 1 + 2, 4, 5, 6, 7, 8};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(r.since_format[i], since[i]) << i;

  // Error reports: R5 and R6 change places; an unknown tape is number 0.
  VXDBDriveErrorReport report{};
  report.address[3] = 7;
  report.value1 = 11;
  report.value2 = 22;
  Fill(report.text, "MEDIA ERROR");
  for (uint32_t i = 0; i < 6; ++i) report.counts[i] = 100 * (i + 1);  // R1..R6
  Fill(report.tape_name, "UNKNOWN");
  ASSERT_EQ(VXDBRegisterTapeDrvErr(nullptr, &report), 0);
  Fill(report.tape_name, "USED");
  report.id_a = 1;
  report.id_b = 2;
  ASSERT_EQ(VXDBRegisterTapeDrvErr(nullptr, &report), 0);
  std::vector<VXDBDriveErrorRecord> errors = Errors(7);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].tape_number, 0);
  EXPECT_EQ(errors[0].format_count, 0u);
  EXPECT_EQ(errors[1].tape_number, 1);
  EXPECT_EQ(errors[1].life[0], r.life[1]);  // L2 before the report
  // R6 = 600 is stored before R5 = 500. The tape's counters follow the same order: index 5 since
  // the format gains 600 and lifetime index 6 gains 500.
  const uint32_t counts[6] = {100, 200, 300, 400, 600, 500};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(errors[1].counts[i], counts[i]) << i;
  EXPECT_EQ(errors[1].value1, 11);
  EXPECT_EQ(errors[1].timestamp, catclient::FatTimestamp(clock_.UnixSeconds()));
  VXDBTapeRecord after = Read("USED");
  EXPECT_EQ(after.since_format[2], r.since_format[2] + 200);
  EXPECT_EQ(after.since_format[5], r.since_format[5] + 600);
  EXPECT_EQ(after.life[6], r.life[6] + 500);
  EXPECT_EQ(TapeCount(), 1);  // nothing written for the unknown tape
  // Both reports add their R6 to the drive's time, including the one whose tape is unknown: 49 +
  // 600 + 600 = 1249.
  EXPECT_EQ(Drives(7).at(0).usage_time, 49u + 2 * 600);
}

TEST_F(CatalogTapes, ReadingNeedsASessionAndARecord) {
  VXDBTapeRecord r{};
  EXPECT_EQ(VXDBGetTapeRecord(0, "X", 1, 2, &r), -1);
  EXPECT_EQ(VXDBGetTapeRecord(1, "X", 1, 2, nullptr), -1);
  EXPECT_EQ(VXDBGetTapeInfo(nullptr, "X", 1, 2, nullptr), -1);
  VXDBTapeRegistration t = Tape("READ");
  ASSERT_EQ(VXDBRegisterTape(&t), 0);
  std::int16_t session = catclient_test::Login();
  EXPECT_EQ(VXDBGetTapeRecord(session, "READ", 1, 2, &r), 0);
  EXPECT_EQ(r.tape_number, 1);
  // The name matches but the identifiers do not, so no record is found and the status is 2,
  // distinct from the -1 for a missing session or output.
  EXPECT_EQ(VXDBGetTapeRecord(session, "READ", 9, 9, &r), 2);
  s_logout(session);
}

TEST_F(CatalogTapes, AFailedLoginIsMinusOne) {
  catclient_test::SetPassword("not-the-password");
  VXDBTapeRegistration t = Tape("NOLOGIN");
  EXPECT_EQ(VXDBRegisterTape(&t), -1);
  EXPECT_EQ(VXDBFormatTape(&t), -1);
  // The failed registration is lost, but the failed format stays queued. The next format that can
  // log in applies it first, so NOLOGIN becomes tape 1 and AFTER tape 2.
  EXPECT_EQ(catclient::Queue().size(), 1u);  // kept for the next format
  catclient_test::SetPassword("");
  VXDBTapeRegistration f = Format("", "AFTER");
  EXPECT_EQ(VXDBFormatTape(&f), 0);
  EXPECT_EQ(Read("NOLOGIN").tape_number, 1);
  EXPECT_EQ(Read("AFTER", 3, 4).tape_number, 2);
}

}  // namespace
