// The queues of a machine whose queues are on IPP: the map's and those its
// CUPS server reports, as the listing, the resolution and a connection see
// them. Against a private cupsd.
#include "plat/print_queues.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "cups_peer.h"
#include "plat/clock.h"
#include "plat/netconn.h"
#include "plat/netenum.h"
#include "plat/printer.h"
#include "plat/test_root.h"
#include "print_peer.h"

namespace plat {
namespace {

const NetMachine kServer{std::string(kDefaultProvider), "OFFICE", "CUPSSRV", ""};

std::vector<std::string> Names(const std::vector<NetQueue>& queues) {
  std::vector<std::string> names;
  for (const NetQueue& q : queues) names.push_back(q.name + " " + q.target);
  return names;
}

// The listing of `machine`: its entries' names, then how it ended.
std::vector<std::string> Listing(const Platform& platform, const char* machine, Status* end) {
  NetResource parent{RESOURCETYPE_ANY, "", machine, ""};
  std::unique_ptr<NetEnum> list;
  std::vector<std::string> names;
  *end = WNetOpenEnumA(platform, RESOURCE_GLOBALNET, RESOURCETYPE_PRINT, 0, &parent, &list);
  if (*end != kSuccess) return names;
  std::vector<NetResource> entries;
  std::int32_t count = -1;
  while ((*end = list->Next(&count, 16384, &entries)) == kSuccess) count = -1;
  for (const NetResource& r : entries) names.push_back(r.remote_name);
  return names;
}

TEST(PrintQueuesTest, TheServerOfAnIppQueueAddsTheQueuesItReports) {
  testing::CupsServerPeer cups({"ALPHA", "Beta_2", "laser"});
  if (!cups.ready()) GTEST_SKIP() << "cupsd is not available";
  TestRoot root;
  NetworkMap map(root.platform().registry());
  // The map names one queue on the server and one of its own elsewhere.
  ASSERT_EQ(map.SetQueue(kServer, "LASER", cups.printer_uri("laser")), kSuccess);
  ASSERT_EQ(map.SetQueue(kServer, "LOCAL", "/tmp/spool-local"), kSuccess);

  EXPECT_EQ(PrintServerOf(map.Queues(kServer)), cups.uri());
  EXPECT_EQ(Names(MachineQueues(map, kServer)),
            (std::vector<std::string>{"LASER " + cups.printer_uri("laser"), "LOCAL /tmp/spool-local",
                                      "ALPHA " + cups.printer_uri("ALPHA"), "Beta_2 " + cups.printer_uri("Beta_2")}))
      << "the map's first; a reported queue the map lists is not repeated";

  NetResource machine{RESOURCETYPE_ANY, "", "\\\\CUPSSRV", ""};
  std::unique_ptr<NetEnum> list;
  ASSERT_EQ(WNetOpenEnumA(root.platform(), RESOURCE_GLOBALNET, RESOURCETYPE_PRINT, 0, &machine, &list), kSuccess);
  std::vector<NetResource> entries;
  std::int32_t count = -1;
  ASSERT_EQ(list->Next(&count, 16384, &entries), kSuccess);
  std::vector<std::string> listed;
  for (const NetResource& r : entries) listed.push_back(r.remote_name);
  EXPECT_EQ(listed, (std::vector<std::string>{"\\\\CUPSSRV\\LASER", "\\\\CUPSSRV\\LOCAL", "\\\\CUPSSRV\\ALPHA",
                                              "\\\\CUPSSRV\\Beta_2"}));

  // What the listing shows, printing finds: a table of names.
  struct Case {
    const char* unc;
    bool found;
    std::string target;
  } cases[] = {
      {"\\\\CUPSSRV\\Beta_2", true, cups.printer_uri("Beta_2")},
      {"\\\\cupssrv\\beta_2", true, cups.printer_uri("Beta_2")},  // names ignore case
      {"\\\\CUPSSRV\\LASER", true, cups.printer_uri("laser")},    // the map's own entry
      {"\\\\CUPSSRV\\GAMMA", false, ""},
      {"\\\\NOWHERE\\ALPHA", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unc);
    PrintTarget target;
    ASSERT_EQ(ResolvePrintQueue(root.platform(), c.unc, &target), c.found);
    if (c.found) EXPECT_EQ(target.location, c.target);
  }

  // A reported queue is one a connection reaches.
  EXPECT_EQ(WNetAddConnection2A(root.platform(), {RESOURCETYPE_PRINT, "", "\\\\CUPSSRV\\ALPHA", ""}, "pw", "bob", 0),
            kSuccess);
  EXPECT_EQ(WNetCancelConnectionA("\\\\CUPSSRV\\ALPHA", true), kSuccess);
}

// Machines whose queues are not on a CUPS server list only the map's.
TEST(PrintQueuesTest, WithoutAServerThatAnswersOnlyTheMapsQueues) {
  testing::IppPrinterPeer printer;  // answers IPP, but lists no printers
  TestRoot root;
  NetworkMap map(root.platform().registry());
  const NetMachine spool{std::string(kDefaultProvider), "OFFICE", "SPOOLSRV", ""};
  const NetMachine plain{std::string(kDefaultProvider), "OFFICE", "PLAIN", ""};
  const NetMachine gone{std::string(kDefaultProvider), "OFFICE", "GONE", ""};
  ASSERT_EQ(map.SetQueue(spool, "Q", "/tmp/spool-q"), kSuccess);
  testing::ClosedPort closed;
  ASSERT_EQ(map.SetQueue(gone, "Q", closed.uri()), kSuccess);
  if (printer.ready()) ASSERT_EQ(map.SetQueue(plain, "Q", printer.uri()), kSuccess);
  // Only a server that cannot be reached is told; one that answers without
  // a list (a plain IPP printer) is not.
  const std::pair<const NetMachine*, Status> cases[] = {
      {&spool, kErrNoMoreItems}, {&plain, kErrNoMoreItems}, {&gone, kErrBadNetPath}};
  for (const auto& [m, end] : cases) {
    SCOPED_TRACE(m->name);
    if (m == &plain && !printer.ready()) continue;
    Status server = kErrGenFailure;
    std::vector<NetQueue> queues = MachineQueues(map, *m, &server);
    ASSERT_EQ(queues.size(), 1u);
    EXPECT_EQ(queues[0].name, "Q");
    EXPECT_EQ(server, end == kErrNoMoreItems ? kSuccess : end);
    Status listed_end = kSuccess;
    EXPECT_EQ(Listing(root.platform(), ("\\\\" + m->name).c_str(), &listed_end),
              std::vector<std::string>{"\\\\" + m->name + "\\Q"})
        << "the map's queue is listed before the listing ends";
    EXPECT_EQ(listed_end, end);
  }
  EXPECT_EQ(PrintServerOf(map.Queues(spool)), "");
}

// A print server that takes the connection and never answers: libcups's
// own time-out ends the list (about 6 s; run with the slow tests only), the
// map's queue is listed and the listing ends with kErrBusy.
TEST(PrintQueuesTest, SilentServerEndsTheListingAfterItsTimeOut) {
  if (std::getenv("VAULTRIX_SLOW_PRINT_TESTS") == nullptr) GTEST_SKIP() << "slow: ctest -L slow runs it";
  testing::SilentPeer silent;
  TestRoot root;
  NetworkMap map(root.platform().registry());
  const NetMachine machine{std::string(kDefaultProvider), "OFFICE", "SILENT", ""};
  ASSERT_EQ(map.SetQueue(machine, "Q", silent.uri()), kSuccess);
  SystemClock clock;
  const std::uint64_t start = clock.MonotonicMs();
  Status end = kSuccess;
  EXPECT_EQ(Listing(root.platform(), "\\\\SILENT", &end), std::vector<std::string>{"\\\\SILENT\\Q"});
  EXPECT_EQ(end, kErrBusy);
  EXPECT_LT(clock.MonotonicMs() - start, 9000u);
}

}  // namespace
}  // namespace plat
