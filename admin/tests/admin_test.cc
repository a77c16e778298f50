/*
 * Tests engine control at two levels. The fixture tests call the C++ operations on a temporary
 * root and run real child processes, so they poll for states that take time and kill what is left
 * at the end. The library test loads libadmin.so as an outside program would, finds functions by
 * ordinal and calls two of them on a root passed through the environment. Start times in the
 * registry are checked against values worked out separately from /proc.
 */
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "admin.h"
#include "admin_ordinals.h"
#include "engine_control.h"
#include "plat/svc.h"
#include "plat/sysinfo.h"
#include "plat/test_root.h"

namespace admin {
namespace {

using plat::Clock;
using plat::Status;
namespace svc = plat::svc;

const std::string kBin = std::string(VAULTRIX_BINARY_DIR) + "/bin/";
const std::string kEngine = kBin + "vxengine";
const std::string kTestService = kBin + "svc_test_service";
const std::string kLibrary = std::string(VAULTRIX_BINARY_DIR) + "/lib/libadmin.so";

// A process's creation time as a FILETIME, read from /proc independently of
// the platform layer.
std::uint64_t ProcCreationTime(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The second field is the program name in parentheses and may itself hold spaces or parentheses,
  // so parsing starts after the last ')'. Skipping two characters, ") ", makes the next field
  // number 3.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  unsigned long long ticks = 0;
  // Field 22 is the process's start time in clock ticks since boot.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) ticks = std::stoull(field);
  }
  std::ifstream procstat("/proc/stat");
  unsigned long long btime = 0;
  while (std::getline(procstat, line)) {
    // The boot time in whole seconds since 1970, which turns ticks since boot into a calendar
    // time.
    if (line.rfind("btime ", 0) == 0) btime = std::stoull(line.substr(6));
  }
  const unsigned long long hz = static_cast<unsigned long long>(sysconf(_SC_CLK_TCK));
  // With 100 ticks a second, one tick is 100000 units of 100 ns. A btime of 1700000000 and 12345
  // ticks give 17000001234500000, and 133444737234500000 once the offset below is added.
  const unsigned long long unix_100ns = btime * 10000000ULL + ticks * (10000000ULL / hz);
  return unix_100ns + 116444736000000000ULL;  // 1601 to 1970
}

// The start time an engine wrote, or 0 when a value is missing.
std::uint64_t StoredStartTime(const plat::Registry& reg, int engine) {
  plat::RegKey key;
  if (reg.OpenKey(plat::Hive::kLocalMachine, EngineStartTimeKey(engine), plat::KEY_READ, &key) !=
      plat::kSuccess) {
    return 0;
  }
  // `size` goes in as the room available in bytes, four for a REG_DWORD.
  std::uint32_t high = 0, low = 0, type = 0, size = 4;
  if (key.QueryValue("StartTimeH", &type, &high, &size) != plat::kSuccess ||
      type != plat::REG_DWORD) {
    return 0;
  }
  // Set again because the first query was given a pointer to it and may have changed it.
  size = 4;
  if (key.QueryValue("StartTimeL", &type, &low, &size) != plat::kSuccess ||
      type != plat::REG_DWORD) {
    return 0;
  }
  // The cast comes before the shift, since shifting a 32-bit value by 32 is undefined. The shift
  // binds tighter than the |, so no parentheses are needed.
  return static_cast<std::uint64_t>(high) << 32 | low;
}

// Gives each test its own root, platform and service manager, with helpers that address engines by
// index.
class AdminTest : public ::testing::Test {
 protected:
  // Real time: the engines are real processes.
  AdminTest() : platform_(root_.platform().root(), Clock::Default(), root_.events()), mgr_(platform_) {}

  // Runs even when an ASSERT ended the test early, so no engine outlives its root.
  void TearDown() override {
    for (const std::string& name : mgr_.List()) {
      // Only a positive id may reach kill: 0 would signal the test's own process group.
      if (int pid = mgr_.ProcessId(name); pid > 0) kill(pid, SIGKILL);
    }
  }

  // Installs the service without starting it. A failed ASSERT here leaves only this helper; the
  // test itself goes on.
  void Register(int engine, const std::string& program = kEngine) {
    ASSERT_EQ(mgr_.Create({EngineServiceName(engine), "", program, {}}), plat::kSuccess);
  }

  // A failed query is recorded and gives 0, which is none of the service states, so the caller's
  // comparison fails too.
  std::uint32_t State(int engine) {
    std::uint32_t state = 0;
    EXPECT_EQ(QueryServerStatus(platform_, nullptr, engine, &state), plat::kSuccess);
    return state;
  }

  // A failed query counts as "not yet" and polling goes on, so a lasting error shows up as a false
  // result at the time limit.
  bool WaitState(int engine, std::uint32_t want) {
    return Clock::Default().WaitUntil(
        [&] {
          std::uint32_t state = 0;
          return QueryServerStatus(platform_, nullptr, engine, &state) == plat::kSuccess &&
                 state == want;
        },
        5000, 5);
  }

  // The order matters: platform_ is built from root_ and mgr_ from platform_, and they are
  // destroyed in reverse.
  plat::TestRoot root_;
  plat::Platform platform_;
  svc::ServiceManager mgr_;
};

TEST_F(AdminTest, EveryEngineGoesThroughItsStates) {
  for (int engine = 0; engine < kEngineCount; ++engine) {
    SCOPED_TRACE(EngineServiceName(engine));
    Register(engine);
    EXPECT_EQ(State(engine), svc::SERVICE_STOPPED);

    ASSERT_EQ(StartServer(platform_, nullptr, engine), plat::kSuccess);
    // Start can return while the engine is still start pending, so the state is waited for before
    // the process id is read.
    ASSERT_TRUE(WaitState(engine, svc::SERVICE_RUNNING));
    // Kept to show that the later starts reuse this process instead of launching another.
    const int pid = mgr_.ProcessId(EngineServiceName(engine));
    ASSERT_GT(pid, 0);
    // The stand-in recorded its own creation time when it started.
    EXPECT_EQ(StoredStartTime(platform_.registry(), engine), ProcCreationTime(pid));

    // Start on a running engine does nothing.
    EXPECT_EQ(StartServer(platform_, nullptr, engine), plat::kSuccess);
    EXPECT_EQ(mgr_.ProcessId(EngineServiceName(engine)), pid);

    EXPECT_EQ(PauseServer(platform_, nullptr, engine), plat::kSuccess);
    // Read at once, without waiting: the pause must have taken effect by the time the call
    // returns.
    EXPECT_EQ(State(engine), svc::SERVICE_PAUSED);
    // Start on a paused engine continues it, in the same process.
    EXPECT_EQ(StartServer(platform_, nullptr, engine), plat::kSuccess);
    EXPECT_EQ(State(engine), svc::SERVICE_RUNNING);
    EXPECT_EQ(mgr_.ProcessId(EngineServiceName(engine)), pid);
    // Paused a second time so that ContinueServer is tried by itself, not through StartServer.
    EXPECT_EQ(PauseServer(platform_, nullptr, engine), plat::kSuccess);
    EXPECT_EQ(ContinueServer(platform_, nullptr, engine), plat::kSuccess);
    EXPECT_EQ(State(engine), svc::SERVICE_RUNNING);

    EXPECT_EQ(StopServer(platform_, nullptr, engine), plat::kSuccess);
    EXPECT_TRUE(WaitState(engine, svc::SERVICE_STOPPED));
    // Stop on a stopped engine sends no control: a control would be 1062.
    EXPECT_EQ(StopServer(platform_, nullptr, engine), plat::kSuccess);
    // Pause and continue have no state check of their own, so the manager's 1062 comes through.
    EXPECT_EQ(PauseServer(platform_, nullptr, engine), plat::kErrServiceNotActive);
    EXPECT_EQ(ContinueServer(platform_, nullptr, engine), plat::kErrServiceNotActive);
  }
}

TEST_F(AdminTest, PendingStatesNeedNoAction) {
  // The test service stands in where a pending state must last a while.
  Register(VAULTRIX_DATABASE_ENGINE, kTestService);
  const char* name = EngineServiceName(VAULTRIX_DATABASE_ENGINE);
  // Started through the manager because StartServer passes no arguments, and these are needed to
  // stretch the pending states.
  ASSERT_EQ(mgr_.Start(name, {"slowstart=800", "slowstop=800"}), plat::kSuccess);
  ASSERT_EQ(State(VAULTRIX_DATABASE_ENGINE), svc::SERVICE_START_PENDING);
  // A second start would fail with 1056: start pending is left alone.
  EXPECT_EQ(StartServer(platform_, nullptr, VAULTRIX_DATABASE_ENGINE), plat::kSuccess);
  ASSERT_TRUE(WaitState(VAULTRIX_DATABASE_ENGINE, svc::SERVICE_RUNNING));
  svc::ServiceStatus status;
  // Sent directly so that the returned status can be checked: the service must still be stopping
  // when StopServer is called below.
  ASSERT_EQ(mgr_.Control(name, svc::SERVICE_CONTROL_STOP, &status), plat::kSuccess);
  ASSERT_EQ(status.current_state, svc::SERVICE_STOP_PENDING);
  EXPECT_EQ(StopServer(platform_, nullptr, VAULTRIX_DATABASE_ENGINE), plat::kSuccess);
  EXPECT_TRUE(WaitState(VAULTRIX_DATABASE_ENGINE, svc::SERVICE_STOPPED));
}

TEST_F(AdminTest, MachineNames) {
  // With the service installed, an accepted name gives success and a stopped state instead of
  // 1060, so each result depends on the name alone.
  Register(VAULTRIX_JOB_ENGINE);
  const std::string here = plat::ComputerName();
  std::string lower = here;
  // std::tolower is undefined for negative values, which a plain char can hold.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string unc = "\\\\" + here;
  // Begins with the real name, so a comparison of the first characters alone would wrongly accept
  // it.
  const std::string other = here + "X";
  struct Case {
    const char* machine;
    Status want;
  } cases[] = {
      {nullptr, plat::kSuccess},      {"", plat::kSuccess},
      {here.c_str(), plat::kSuccess}, {lower.c_str(), plat::kSuccess},
      {unc.c_str(), plat::kSuccess},  {other.c_str(), plat::kErrRpcServerUnavailable},
      {"\\\\", plat::kErrRpcServerUnavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine ? c.machine : "(null)");
    std::uint32_t state = 0;
    EXPECT_EQ(QueryServerStatus(platform_, c.machine, VAULTRIX_JOB_ENGINE, &state), c.want);
    if (c.want == plat::kSuccess) {
      EXPECT_EQ(state, svc::SERVICE_STOPPED);
    }
  }
  // Another machine fails before anything is done here, for every operation.
  EXPECT_EQ(StartServer(platform_, other.c_str(), 0), plat::kErrRpcServerUnavailable);
  EXPECT_EQ(PauseServer(platform_, other.c_str(), 0), plat::kErrRpcServerUnavailable);
  EXPECT_EQ(ContinueServer(platform_, other.c_str(), 0), plat::kErrRpcServerUnavailable);
  EXPECT_EQ(StopServer(platform_, other.c_str(), 0), plat::kErrRpcServerUnavailable);
  // Still stopped, so the refused start above did not launch anything.
  EXPECT_EQ(State(VAULTRIX_JOB_ENGINE), svc::SERVICE_STOPPED);
}

// Nothing is registered in this root, so OpenEngine fails for each operation before a query or
// control is sent.
TEST_F(AdminTest, MissingServiceIs1060) {
  std::uint32_t state = 0;
  EXPECT_EQ(QueryServerStatus(platform_, nullptr, 1, &state), plat::kErrServiceDoesNotExist);
  EXPECT_EQ(StartServer(platform_, nullptr, 1), plat::kErrServiceDoesNotExist);
  EXPECT_EQ(ContinueServer(platform_, nullptr, 1), plat::kErrServiceDoesNotExist);
  EXPECT_EQ(PauseServer(platform_, nullptr, 1), plat::kErrServiceDoesNotExist);
  EXPECT_EQ(StopServer(platform_, nullptr, 1), plat::kErrServiceDoesNotExist);
}

TEST_F(AdminTest, EngineIndexOutsideTheTableIs87) {
  // All three are installed, so a failure below comes from the index and not from a missing
  // service.
  for (int engine = 0; engine < kEngineCount; ++engine) Register(engine);
  // The values just outside the table on both sides, one far off, and the two ends of the type.
  for (std::int32_t engine : {-1, 3, 1000, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(engine);
    // A marker no query would store, to show that a refused call leaves the output alone.
    std::uint32_t state = 12345;
    EXPECT_EQ(QueryServerStatus(platform_, nullptr, engine, &state), plat::kErrInvalidParameter);
    EXPECT_EQ(state, 12345u);
    EXPECT_EQ(StartServer(platform_, nullptr, engine), plat::kErrInvalidParameter);
    EXPECT_EQ(ContinueServer(platform_, nullptr, engine), plat::kErrInvalidParameter);
    EXPECT_EQ(PauseServer(platform_, nullptr, engine), plat::kErrInvalidParameter);
    EXPECT_EQ(StopServer(platform_, nullptr, engine), plat::kErrInvalidParameter);
    EXPECT_EQ(RegisterStartTime(platform_, engine), plat::kErrInvalidParameter);
  }
  // Index 0 is valid and installed, so here 87 can come only from the null pointer.
  EXPECT_EQ(QueryServerStatus(platform_, nullptr, 0, nullptr), plat::kErrInvalidParameter);
  // Nothing was written for them.
  plat::RegKey key;
  // Creating an engine's key would have created this parent as well, so its absence covers all
  // three engines.
  EXPECT_EQ(platform_.registry().OpenKey(plat::Hive::kLocalMachine,
                                         "SOFTWARE\\Tamberly\\Vaultrix\\CurrentVersion\\Admin",
                                         plat::KEY_READ, &key),
            plat::kErrFileNotFound);
}

TEST_F(AdminTest, RegisterStartTimeWritesCreationTime) {
  // The test's own process, because RegisterStartTime records its caller and not the engine's
  // service process.
  const std::uint64_t created = ProcCreationTime(getpid());
  for (int engine = 0; engine < kEngineCount; ++engine) {
    ASSERT_EQ(RegisterStartTime(platform_, engine), plat::kSuccess);
    EXPECT_EQ(StoredStartTime(platform_.registry(), engine), created) << engine;
  }
  EXPECT_STREQ(EngineStartTimeKey(2), "SOFTWARE\\Tamberly\\Vaultrix\\CurrentVersion\\Admin\\DatabaseEngine");
}

TEST(AdminLibraryTest, ExportsTheSixFunctionsByNameAndOrdinal) {
  plat::TestRoot root;
  // Must be set before the library is first called, or its platform would work on some other root.
  setenv("VAULTRIX_ROOT", root.dir().c_str(), 1);  // read once by the library's platform
  unsetenv("VAULTRIX_RUNTIME");
  // RTLD_NOW resolves every symbol at load, so a missing dependency fails here and not in a later
  // call. RTLD_LOCAL keeps the library's names out of the global scope.
  void* lib = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  const char* names[] = {"QueryVaultrixServerStatus", "StartVaultrixServer",
                         "ContinueVaultrixServer",    "PauseVaultrixServer",
                         "StopVaultrixServer",        "RegisterVaultrixStartTime"};
  for (int ordinal = 1000; ordinal <= 1005; ++ordinal) {
    EXPECT_STREQ(VaultrixAdminExportName(ordinal), names[ordinal - 1000]);
    void* proc = VaultrixAdminProcAddress(lib, ordinal);
    EXPECT_NE(proc, nullptr) << ordinal;
    // The same address by ordinal and by name shows that the table's order matches the ordinals.
    EXPECT_EQ(proc, dlsym(lib, names[ordinal - 1000]));
  }
  // The ordinals just below and just above the range.
  EXPECT_EQ(VaultrixAdminProcAddress(lib, 999), nullptr);
  EXPECT_EQ(VaultrixAdminProcAddress(lib, 1006), nullptr);

  using RegisterFn = uint32_t (*)(EngineIndex);
  using QueryFn = uint32_t (*)(const char*, EngineIndex, uint32_t*);
  auto reg = reinterpret_cast<RegisterFn>(
      VaultrixAdminProcAddress(lib, VAULTRIX_ORDINAL_RegisterVaultrixStartTime));
  auto query = reinterpret_cast<QueryFn>(
      VaultrixAdminProcAddress(lib, VAULTRIX_ORDINAL_QueryVaultrixServerStatus));
  ASSERT_TRUE(reg && query);
  EXPECT_EQ(reg(3), plat::kErrInvalidParameter);
  EXPECT_EQ(reg(VAULTRIX_TAPE_ENGINE), plat::kSuccess);
  // Read through the test's own platform on the same root, which shows that the library wrote
  // where VAULTRIX_ROOT points.
  EXPECT_EQ(StoredStartTime(root.platform().registry(), VAULTRIX_TAPE_ENGINE),
            ProcCreationTime(getpid()));
  std::uint32_t state = 0;
  EXPECT_EQ(query("NOT-THIS-MACHINE", 0, &state), plat::kErrRpcServerUnavailable);
  // A null machine passes the name check, and the call then fails because this root has no
  // services.
  EXPECT_EQ(query(nullptr, 0, &state), plat::kErrServiceDoesNotExist);
  dlclose(lib);

  // Nothing but the six names is exported.
  std::string command = "nm -D --defined-only " + kLibrary;
  FILE* nm = popen(command.c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> exported;
  char line[512];
  while (std::fgets(line, sizeof line, nm)) {
    std::istringstream fields(line);
    std::string addr, type, name;
    // Lines with fewer than three fields are skipped. T, D and B are global code, initialized data
    // and zeroed data; other kinds, such as weak symbols, are not counted.
    if (fields >> addr >> type >> name && (type == "T" || type == "D" || type == "B")) {
      exported.insert(name);
    }
  }
  pclose(nm);
  // Comparing whole sets catches a missing name as well as an extra one.
  EXPECT_EQ(exported, std::set<std::string>(std::begin(names), std::end(names)));
}

}  // namespace
}  // namespace admin
