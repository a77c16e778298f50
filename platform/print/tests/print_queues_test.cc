// The queues of a machine whose queues are on IPP: the map's and those its
// CUPS server reports, as the listing, the resolution and a connection see
// them. Against a private cupsd.
#include "plat/print_queues.h"

#include <gtest/gtest.h>

#include "cups_peer.h"
#include "plat/netconn.h"
#include "plat/netenum.h"
#include "plat/printer.h"
#include "plat/test_root.h"

namespace plat {
namespace {

const NetMachine kServer{std::string(kDefaultProvider), "OFFICE", "CUPSSRV", ""};

std::vector<std::string> Names(const std::vector<NetQueue>& queues) {
  std::vector<std::string> names;
  for (const NetQueue& q : queues) names.push_back(q.name + " " + q.target);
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
  for (const NetMachine* m : {&spool, &plain, &gone}) {
    SCOPED_TRACE(m->name);
    if (m == &plain && !printer.ready()) continue;
    std::vector<NetQueue> queues = MachineQueues(map, *m);
    ASSERT_EQ(queues.size(), 1u);
    EXPECT_EQ(queues[0].name, "Q");
  }
  EXPECT_EQ(PrintServerOf(map.Queues(spool)), "");
}

}  // namespace
}  // namespace plat
