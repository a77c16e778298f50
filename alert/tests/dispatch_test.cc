/*
 * Runs DispatchAlert against a small table of recording factories and checks which methods are
 * made, run and freed, and in what order. The fixture points the context at its own table and the
 * file-wide journal at its own vector; factories and methods append to that vector and the tests
 * compare it. One factory returns null and one throws, so failures that a dispatch has to survive
 * are played too. The last test checks the masks of the real table instead.
 */
#include "dispatch.h"

#include <gtest/gtest.h>

#include "alert_fixture.h"
#include "common/event_table.h"
#include "methods/method_table.h"

namespace alert {
namespace {

using testing::AlertFixture;
using testing::MakeRecord;

// What the recording methods did, in order.
std::vector<std::string>* journal = nullptr;

template <int kBit>
class RecordingMethod : public CNotifyMethod {
 public:
  RecordingMethod(ServiceContext& c, const AlertRecord& r) : CNotifyMethod(c, r) {
    journal->push_back("make " + std::to_string(kBit));
  }
  ~RecordingMethod() override { journal->push_back("free " + std::to_string(kBit)); }
  void Run() override {
    journal->push_back("run " + std::to_string(kBit) + " " + record_.MessageText());
  }
};

template <int kBit>
std::unique_ptr<CNotifyMethod> Make(ServiceContext& c, const AlertRecord& r) {
  return std::make_unique<RecordingMethod<kBit>>(c, r);
}
std::unique_ptr<CNotifyMethod> CannotMake(ServiceContext&, const AlertRecord&) {
  journal->push_back("cannot make");
  return nullptr;
}

std::unique_ptr<CNotifyMethod> NoMemory(ServiceContext&, const AlertRecord&) {
  journal->push_back("no memory");
  throw std::bad_alloc();
}

class DispatchTest : public AlertFixture {
 protected:
  // The factories write through journal without a null check, so it must be set before the first
  // dispatch.
  DispatchTest() {
    journal = &events_;
    context_.methods = &table_;
  }
  ~DispatchTest() override { journal = nullptr; }

  // The index is the bit number, so the entry for mask 0x10 sits at index 4. A null factory means
  // the bit selects nothing.
  std::array<MethodEntry, 8> table_ = {{
      {kActionBroadcast, Make<0>},
      {kActionNumericPager, CannotMake},
      {kActionAlphaPager, Make<2>},
      {kActionEmail, nullptr},
      {kActionTroubleTicket, Make<4>},
      {0x20, nullptr},
      {0x40, nullptr},
      {kActionSnmpTrap, Make<7>},
  }};
  std::vector<std::string> events_;
};

TEST_F(DispatchTest, MethodsRunInBitOrderOneAtATime) {
  // 0x81 selects bits 0 and 7; "free 0" ahead of "make 7" shows that one method is destroyed
  // before the next is made.
  DispatchAlert(context_, MakeRecord(1, 0x81, 2, "APP", "hi"));
  EXPECT_EQ((std::vector<std::string>{"make 0", "run 0 hi", "free 0", "make 7", "run 7 hi", "free 7"}),
            events_);
  EXPECT_TRUE(Exists("00000001.REC"));
}

TEST_F(DispatchTest, SelectionByBits) {
  struct Case {
    std::uint16_t actions;
    std::vector<std::string> runs;
  } cases[] = {
      {0x60, {}},
      {0x00, {}},
      {0xFF00, {}},  // bits 8 to 15 are not examined
      {0x0A, {"cannot make"}},  // no object for bit 1, no factory for bit 3
      {0x16, {"cannot make", "run 2 m", "run 4 m"}},
  };
  // No slot is cleared between the cases, so the n-th case lands in the n-th record file.
  int recorded = 0;
  for (const Case& c : cases) {
    events_.clear();
    DispatchAlert(context_, MakeRecord(1, c.actions, 2, "APP", "m"));
    std::vector<std::string> runs;
    for (const std::string& e : events_) {
      if (e.rfind("run", 0) == 0 || e == "cannot make") runs.push_back(e);
    }
    EXPECT_EQ(c.runs, runs) << c.actions;
    // Every alert is recorded, whatever ran.
    EXPECT_TRUE(Exists(alertcommon::EventFileName(++recorded))) << c.actions;
  }
}

TEST_F(DispatchTest, AMethodWithoutMemoryIsSkipped) {
  // 0xC1 selects bits 0, 6 and 7, so the exception falls between two methods that must still run.
  table_[6].factory = NoMemory;
  DispatchAlert(context_, MakeRecord(1, 0xC1, 2, "APP", "m"));
  EXPECT_EQ((std::vector<std::string>{"make 0", "run 0 m", "free 0", "no memory", "make 7",
                                      "run 7 m", "free 7"}),
            events_);
  EXPECT_TRUE(Exists("00000001.REC"));
}

TEST_F(DispatchTest, DefaultTableHasOneEntryPerBit) {
  const auto& table = MethodTable();
  for (int bit = 0; bit < 8; ++bit) EXPECT_EQ(1u << bit, table[bit].mask);
}

}  // namespace
}  // namespace alert
