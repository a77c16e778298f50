/*
 * Checks a NetworkMap built on a throwaway root's registry: machines and queues are set, found by
 * name in either case, listed by domain and removed again. SplitUnc is tested apart, on strings
 * alone.
 */
#include "plat/netmap.h"

#include <gtest/gtest.h>

#include "plat/test_root.h"

namespace plat {
namespace {

TEST(NetworkMapTest, MachinesDomainsAndQueues) {
  TestRoot root;
  NetworkMap map(root.platform().registry());
  NetMachine a{std::string(kDefaultProvider), "SALES", "ALPHA", "127.0.0.1"};
  NetMachine b{std::string(kDefaultProvider), "SALES", "BETA", ""};
  NetMachine c{"Other", "SALES", "GAMMA", "10.1.1.1"};
  ASSERT_EQ(map.SetMachine(a), kSuccess);
  ASSERT_EQ(map.SetMachine(b), kSuccess);
  ASSERT_EQ(map.SetMachine(c), kSuccess);
  ASSERT_EQ(map.SetQueue(a, "LASER", "ipp://127.0.0.1:8631/ipp/print"), kSuccess);

  NetMachine found;
  ASSERT_TRUE(map.FindMachine("alpha", &found));
  EXPECT_EQ(found.address, "127.0.0.1");
  EXPECT_FALSE(map.FindMachine("DELTA", &found));
  // GAMMA counts too although its provider is "Other": the listing goes by domain and takes in
  // each provider.
  EXPECT_EQ(map.MachinesOfDomain("sales").size(), 3u);

  NetQueue queue;
  ASSERT_TRUE(map.FindQueue("\\\\ALPHA\\laser", &queue));
  EXPECT_EQ(queue.target, "ipp://127.0.0.1:8631/ipp/print");
  EXPECT_FALSE(map.FindQueue("\\\\ALPHA\\NONE", &queue));
  // Without the two leading backslashes the text is not a UNC name, so it fails although the
  // machine and the queue exist.
  EXPECT_FALSE(map.FindQueue("ALPHA\\LASER", &queue));

  ASSERT_EQ(map.RemoveQueue(a, "LASER"), kSuccess);
  EXPECT_FALSE(map.FindQueue("\\\\ALPHA\\LASER", &queue));
  ASSERT_EQ(map.RemoveMachine(kDefaultProvider, "SALES", "BETA"), kSuccess);
  EXPECT_EQ(map.MachinesOfDomain("SALES").size(), 2u);
  EXPECT_EQ(map.SetMachine({"P", "D", "bad\\name", ""}), kErrInvalidName);
}

TEST(SplitUncTest, Forms) {
  std::string server, share;
  EXPECT_TRUE(SplitUnc("\\\\SRV\\Q", &server, &share));
  EXPECT_EQ(server, "SRV");
  EXPECT_EQ(share, "Q");
  // Parts after the share are dropped, so "more" does not end up in share.
  EXPECT_TRUE(SplitUnc("\\\\SRV\\Q\\more", &server, &share));
  EXPECT_EQ(share, "Q");
  EXPECT_FALSE(SplitUnc("\\\\SRV", &server, &share));
  // A third backslash leaves the server part empty, which is refused.
  EXPECT_FALSE(SplitUnc("\\\\\\Q", &server, &share));
  EXPECT_FALSE(SplitUnc("C:\\X", &server, &share));
}

}  // namespace
}  // namespace plat
