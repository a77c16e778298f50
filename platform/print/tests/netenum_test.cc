/*
 * Lists the network map level by level: an entry returned by one enumeration is the parent of the
 * next, from providers through domains and machines to queues. WNetOpenEnumA picks the level from
 * the parent, and Next then hands out entries as far as the caller's buffer size allows.
 */
#include "plat/netenum.h"

#include <gtest/gtest.h>

#include "plat/netmap.h"
#include "plat/test_root.h"

namespace plat {
namespace {

// Makes a single Next call, so the names are those that fit `buffer`, not necessarily the whole
// level. `*result` gets the error of whichever step failed, and the list is then empty.
std::vector<std::string> Names(const Platform& platform, const NetResource* parent, std::size_t buffer = 16384,
                               Status* result = nullptr) {
  std::unique_ptr<NetEnum> list;
  std::vector<NetResource> out;
  Status s = WNetOpenEnumA(platform, RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, parent, &list);
  if (s == kSuccess) {
    // On input -1 asks for as many entries as fit; Next overwrites it with the number handed out,
    // so it is set anew before each listing.
    std::int32_t count = -1;
    s = list->Next(&count, buffer, &out);
  }
  if (result) *result = s;
  std::vector<std::string> names;
  for (const NetResource& r : out) names.push_back(r.remote_name);
  return names;
}

TEST(NetEnumTest, ProvidersDomainsMachinesAndQueuesOfTheMap) {
  TestRoot root;
  Status s = kSuccess;
  EXPECT_TRUE(Names(root.platform(), nullptr, 16384, &s).empty());
  EXPECT_EQ(s, kErrNoNetwork);

  NetworkMap map(root.platform().registry());
  const NetMachine m1{std::string(kDefaultProvider), "SALES", "M1", ""};
  ASSERT_EQ(map.SetMachine(m1), kSuccess);
  ASSERT_EQ(map.SetMachine({std::string(kDefaultProvider), "SALES", "M2", ""}), kSuccess);
  ASSERT_EQ(map.SetQueue(m1, "LASER", "/tmp/spool"), kSuccess);

  std::unique_ptr<NetEnum> top;
  ASSERT_EQ(WNetOpenEnumA(root.platform(), RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, nullptr, &top), kSuccess);
  std::vector<NetResource> providers;
  std::int32_t count = -1;
  ASSERT_EQ(top->Next(&count, 16384, &providers), kSuccess);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(providers[0].remote_name, kDefaultProvider);
  // The end is an error code of its own, not a success with zero entries.
  EXPECT_EQ(top->Next(&count, 16384, &providers), kErrNoMoreItems);

  std::unique_ptr<NetEnum> domains;
  // Uses the entry from the first Next, which relies on the call that reported the end leaving
  // `providers` alone.
  ASSERT_EQ(WNetOpenEnumA(root.platform(), RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &providers[0], &domains), kSuccess);
  std::vector<NetResource> sales;
  count = -1;
  ASSERT_EQ(domains->Next(&count, 16384, &sales), kSuccess);
  // M1 and M2 share the domain SALES, which is listed once.
  ASSERT_EQ(sales.size(), 1u);
  EXPECT_EQ(sales[0].display_type, RESOURCEDISPLAYTYPE_DOMAIN);
  std::vector<std::string> machines = Names(root.platform(), &sales[0]);
  // Sorted because the test does not depend on the order of the machines.
  std::sort(machines.begin(), machines.end());
  EXPECT_EQ(machines, (std::vector<std::string>{"\\\\M1", "\\\\M2"}));
  // Typed by hand, without provider or display type: the leading backslashes are enough to find
  // the server, in either case.
  NetResource server{RESOURCETYPE_ANY, "", "\\\\m1", ""};
  EXPECT_EQ(Names(root.platform(), &server), std::vector<std::string>{"\\\\M1\\LASER"});
  NetResource unknown{RESOURCETYPE_ANY, "", "NOWHERE", ""};
  Names(root.platform(), &unknown, 16384, &s);
  EXPECT_EQ(s, kErrBadNetName);
}

TEST(NetEnumTest, OneCallHandsOutOnlyTheEntriesThatFitTheBuffer) {
  TestRoot root;
  NetworkMap map(root.platform().registry());
  for (const char* name : {"A1", "A2", "A3"}) {
    ASSERT_EQ(map.SetMachine({std::string(kDefaultProvider), "D", name, ""}), kSuccess);
  }
  NetResource domain{RESOURCETYPE_ANY, "", "D", std::string(kDefaultProvider)};
  domain.display_type = RESOURCEDISPLAYTYPE_DOMAIN;
  // The three machine names are equally long, so this is the size of each entry.
  const std::size_t one = NetResourceBytes({RESOURCETYPE_ANY, "", "\\\\A1", std::string(kDefaultProvider)});
  struct Case {
    std::size_t buffer;
    std::size_t entries;
    Status result;
  };
  // One byte short of an entry yields nothing and kErrMoreData. Room for two and a byte yields two
  // with kSuccess, although a third remains.
  for (const Case& c : {Case{one - 1, 0, kErrMoreData}, Case{one, 1, kSuccess}, Case{2 * one + 1, 2, kSuccess},
                        Case{16384, 3, kSuccess}}) {
    SCOPED_TRACE(c.buffer);
    Status s = kSuccess;
    EXPECT_EQ(Names(root.platform(), &domain, c.buffer, &s).size(), c.entries);
    EXPECT_EQ(s, c.result);
  }
}

}  // namespace
}  // namespace plat
