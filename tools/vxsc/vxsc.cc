// vxsc: registers, starts and controls the services of this machine, as
// sc.exe does on Windows.
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "plat/error_text.h"
#include "plat/eventlog.h"
#include "plat/file.h"
#include "plat/platform.h"
#include "plat/svc.h"
#include "health.h"
#include "tool_support.h"

namespace {

using plat::Status;
using namespace plat::svc;

// Turns a command line into calls on plat::svc::ServiceManager and reports the outcome as text and
// an exit code. Run finds the command, parses the options of all commands in one loop, then takes
// the command's own branch; events and status branch off before a manager is created. The start
// and control commands print the first state and leave the rest to Settle, which waits, prints
// changes and decides the exit code. Results go to standard output and errors to standard error.
// The exit code is 0 for success, 1 for a failed operation or an unhealthy status, and 2 for a
// wrong command line.
constexpr std::uint32_t kDefaultTimeoutSeconds = 30;

// This list is kept by hand beside kCommands. A new command needs a line here, an entry there and
// a branch in Run.
const char* kUsage =
    "usage: vxsc <command> [options] [arguments]\n"
    "Registers, starts and controls the services of this machine.\n"
    "\n"
    "Commands:\n"
    "  create    register a service\n"
    "  delete    remove a service's registration\n"
    "  start     start a service\n"
    "  stop      stop a service and wait until it has stopped\n"
    "  pause     pause a service\n"
    "  continue  continue a paused service\n"
    "  query     show a service's status (all services without a name)\n"
    "  events    show the latest entries of the event log\n"
    "  status    is everything all right? (exit code 0 when healthy, 1 when not)\n"
    "\n"
    "Run \"vxsc <command> --help\" for the command's arguments.\n"
    "State lives under $VAULTRIX_ROOT (services under\n"
    "HKLM\\SYSTEM\\CurrentControlSet\\Services).\n";

// `name` is compared exactly, case included, and `help` is printed unchanged for "vxsc <name>
// --help".
struct Command {
  const char* name;
  const char* help;
};

// Decides which first words are commands. The options each one accepts are not listed here but
// tested in Run's parsing loop, so a changed option needs both places. The defaults named in the
// texts repeat the constants kDefaultTimeoutSeconds and kDefaultEventCount.
const Command kCommands[] = {
    {"create",
     "usage: vxsc create <name> <program> [--display <text>] [--arg <argument>]...\n"
     "Registers service <name> to run <program> (made absolute; a bare name is\n"
     "looked up on PATH). Each --arg adds a fixed program argument, given before\n"
     "the start parameters reach the service.\n"},
    {"delete",
     "usage: vxsc delete <name>\n"
     "Removes the registration of service <name>. A running service keeps\n"
     "running until it is stopped.\n"},
    {"start",
     "usage: vxsc start <name> [--no-wait] [--timeout <seconds>] [<parameter>...]\n"
     "Starts service <name> with the start parameters and waits while it is\n"
     "start pending (default 30 seconds), printing each state.\n"},
    {"stop",
     "usage: vxsc stop <name> [--timeout <seconds>]\n"
     "Sends the stop control and waits until the service has stopped (default\n"
     "30 seconds), printing each state: stop pending, then stopped.\n"},
    {"pause",
     "usage: vxsc pause <name> [--timeout <seconds>]\n"
     "Sends the pause control and waits while the service is pause pending.\n"},
    {"continue",
     "usage: vxsc continue <name> [--timeout <seconds>]\n"
     "Sends the continue control and waits while the service is continue pending.\n"},
    {"query",
     "usage: vxsc query [<name>]\n"
     "Shows the status of service <name>, or of every registered service.\n"},
    {"events",
     "usage: vxsc events [--source <name>] [-n <count>]\n"
     "Shows the latest events of the machine's event log (default 20, oldest\n"
     "first): time (UTC), type, source, event id and text. --source keeps the\n"
     "events of one source (case-insensitive). The log is kept in\n"
     "$VAULTRIX_ROOT/log/eventlog.txt, whether or not the machine has syslog.\n"},
    {"status",
     "usage: vxsc status [--json]\n"
     "Shows whether everything is all right: every registered service's state\n"
     "and last exit code, the alert queue (how many, how long the oldest has\n"
     "waited), the delivery failures of the last hour in the activity log, and\n"
     "the database server's sessions and free space against its minimum (when\n"
     "its service vxdbengine runs here). Then what needs attention, if anything.\n"
     "Exit code 0 when healthy, 1 when something needs attention, so that a\n"
     "monitoring script can call it. --json prints one JSON object instead.\n"},
};

// The system's text for `s`, with vxsc's own wording where that would mislead.
std::string ErrorText(Status s) {
  // The usual system texts for these two codes speak of file names, which would puzzle someone who
  // typed a service name.
  switch (s) {
    case 123: return "The service name is not valid.";
    case 206: return "The runtime path is too long for a service socket.";
    default: break;
  }
  // The qualification is needed: a plain ErrorText would call this function again. Callers print
  // the result after a colon, so an empty text is replaced.
  std::string text = plat::ErrorText(s);
  return text.empty() ? "The operation failed." : text;
}

// How many lines of a service's log a failed start shows.
constexpr std::size_t kLogTailLines = 10;

// The last `count` lines of `path` (all of a shorter file).
std::vector<std::string> LastLines(const std::string& path, std::size_t count) {
  std::string text;
  std::vector<std::string> lines;
  // A log that cannot be read gives the same empty list as an empty one; callers cannot tell the
  // two apart.
  if (plat::ReadWholeFile(path, &text, 2 * kServiceLogLimit) != plat::kSuccess) return lines;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // `end` is one past the last character of the line being cut out. Trailing newlines are already
  // gone, so they do not use up the count.
  std::size_t end = text.size();
  // Walks backwards one line at a time. With "a\nb\nc" and count 2, end is 5 and the newline found
  // at 3 gives "c"; end becomes 3, the newline at 1 gives "b", and the loop stops with {"b", "c"}.
  while (lines.size() < count && end > 0) {
    std::size_t start = text.rfind('\n', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    // Inserted at the front because the lines are found last to first but returned in file order.
    lines.insert(lines.begin(), text.substr(start, end - start));
    end = start == 0 ? 0 : start - 1;
  }
  return lines;
}

// The end of a service's log, on standard error.
void PrintLogTail(ServiceManager& manager, const std::string& name) {
  // The log is named after the registered spelling of the service, which may differ in case from
  // what was typed, so the configuration is read first. If that fails nothing is printed: the tail
  // is only an addition to an error already shown.
  ServiceConfig config;
  if (manager.Config(name, &config) != plat::kSuccess) return;
  const std::string log = ServiceLogPath(plat::Platform::Default().root(), config.name);
  std::vector<std::string> lines = LastLines(log, kLogTailLines);
  if (lines.empty()) {
    std::fprintf(stderr, "vxsc: its log %s is empty\n", log.c_str());
    return;
  }
  std::fprintf(stderr, "vxsc: the last lines of its log %s:\n", log.c_str());
  for (const std::string& line : lines) std::fprintf(stderr, "  %s\n", line.c_str());
}

// Why a service did not come up: its exit codes and the end of its log.
void ExplainFailedStart(ServiceManager& manager, const std::string& name,
                        const ServiceStatus& status) {
  std::fprintf(stderr, "vxsc: start %s: the service stopped before it was running: %u: %s\n",
               name.c_str(), status.win32_exit_code, ErrorText(status.win32_exit_code).c_str());
  // This code says that the reason is in the service's own second code, so that one is shown too.
  if (status.win32_exit_code == plat::kErrServiceSpecificError) {
    std::fprintf(stderr, "vxsc: its service-specific exit code is %u\n",
                 status.service_specific_exit_code);
  }
  PrintLogTail(manager, name);
}

// Prints and returns the exit code, so that callers can write "return Fail(...)". With "stop
// nosuch" and 1060 the line begins "vxsc: stop nosuch failed: 1060:".
int Fail(const std::string& what, Status s) {
  std::fprintf(stderr, "vxsc: %s failed: %u: %s\n", what.c_str(), s, ErrorText(s).c_str());
  return 1;
}

// `command` is null while no valid command is known; the hint is then "vxsc --help" instead of,
// say, "vxsc stop --help".
int UsageError(const std::string& message, const char* command) {
  std::fprintf(stderr, "vxsc: %s\n", message.c_str());
  // The temporary string lives until the end of this whole statement, so its c_str() is still
  // valid while fprintf reads it.
  std::fprintf(stderr, "Run \"vxsc %s--help\" for usage.\n",
               command ? (std::string(command) + " ").c_str() : "");
  return 2;
}

void PrintState(const ServiceStatus& s) {
  std::printf("        STATE              : %u  %s\n", s.current_state, StateName(s.current_state));
  // Standard output to a pipe or file is buffered; without the flush a reader would see the states
  // only after the wait is over.
  std::fflush(stdout);
}

// Scripts and the tests search for these labels with their exact spacing, so a changed column is a
// changed interface.
void PrintStatus(const std::string& name, const ServiceStatus& s, int pid,
                 const std::string& display) {
  std::printf("SERVICE_NAME: %s\n", name.c_str());
  if (!display.empty()) std::printf("DISPLAY_NAME: %s\n", display.c_str());
  std::printf("        TYPE               : %x  %s\n", s.service_type,
              s.service_type == SERVICE_WIN32_OWN_PROCESS ? "WIN32_OWN_PROCESS" : "");
  PrintState(s);
  std::string accepts;
  // Each flag yields one word, set or not: with both bits set the line reads "(STOPPABLE,
  // PAUSABLE)".
  accepts += (s.controls_accepted & SERVICE_ACCEPT_STOP) ? "STOPPABLE" : "NOT_STOPPABLE";
  accepts += (s.controls_accepted & SERVICE_ACCEPT_PAUSE_CONTINUE) ? ", PAUSABLE" : ", NOT_PAUSABLE";
  std::printf("                                (%s)\n", accepts.c_str());
  std::printf("        WIN32_EXIT_CODE    : %u  (0x%x)", s.win32_exit_code, s.win32_exit_code);
  // The text is added for a non-zero code only, so 1053 reads "1053  (0x41d)" followed by its
  // meaning, and success stays "0  (0x0)".
  if (s.win32_exit_code != 0) std::printf("  %s", ErrorText(s.win32_exit_code).c_str());
  std::printf("\n        SERVICE_EXIT_CODE  : %u  (0x%x)\n", s.service_specific_exit_code,
              s.service_specific_exit_code);
  std::printf("        CHECKPOINT         : 0x%x\n", s.check_point);
  std::printf("        WAIT_HINT          : 0x%x\n", s.wait_hint);
  std::printf("        PID                : %d\n", pid);
  std::fflush(stdout);
}

bool IsHelp(const std::string& a) { return a == "--help" || a == "-h" || a == "help"; }

// Accepts 1 to 3600 and leaves *out alone on failure. The upper bound also keeps the later
// conversion to milliseconds small: 3600 * 1000 is 3600000, well inside 32 bits.
bool ParseSeconds(const std::string& text, std::uint32_t* out) {
  long long v = 0;
  if (!vxtool::ParseNumber(text, 1, 3600, &v)) return false;
  *out = static_cast<std::uint32_t>(v);
  return true;
}

// The program as the registry should hold it: absolute, a bare name from PATH.
std::string ResolveProgram(const std::string& program) {
  // Must come before the path handling below, which would take "C:\..." for a relative name and
  // put the current directory in front.
  if (program.size() >= 2 && program[1] == ':') return program;  // a drive path
  if (program.find('/') == std::string::npos) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    std::size_t at = 0;
    // Each round takes the entry from `at` up to the next colon. With "/bin:/usr/bin", 13
    // characters long, the entries are 0 to 4 and 5 to 13; `at` then becomes 14 and the loop ends.
    while (at <= dirs.size()) {
      std::size_t end = dirs.find(':', at);
      if (end == std::string::npos) end = dirs.size();
      std::string candidate = dirs.substr(at, end - at) + "/" + program;
      // end > at skips empty entries, which would otherwise turn "tool" into "/tool" in the root
      // directory.
      if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
      at = end + 1;
    }
  }
  // Reached by a name with a slash and by a bare name that PATH does not have; both are taken from
  // the current directory, without checking that the file exists. With the error_code a failure
  // does not throw, and the name is then kept as typed.
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(program, ec);
  return ec ? program : abs.lexically_normal().string();
}

// Waits while the service is `pending`, printing each new state; succeeds
// when it ends in `want`.
int Settle(ServiceManager& manager, const std::string& name, const char* what,
           std::uint32_t pending, std::uint32_t want, std::uint32_t timeout_s,
           ServiceStatus last) {
  // The caller has already printed `last`, so starting from its state keeps that line from
  // appearing twice.
  std::uint32_t printed = last.current_state;
  ServiceStatus status = last;
  // The wait takes milliseconds. The callback compares each reported status with the state last
  // printed, so a service seen stop pending several times gives one line, and STOPPED the next.
  Status s = manager.WaitWhilePending(name, pending, timeout_s * 1000, &status,
                                      [&](const ServiceStatus& now) {
                                        if (now.current_state != printed) PrintState(now);
                                        printed = now.current_state;
                                      });
  // A service deleted while it ran is gone from the registry once it ended.
  if (s == plat::kErrServiceDoesNotExist && want == SERVICE_STOPPED) {
    // There is no registered status left to read, so a default one stands for the ended service.
    // This case has to precede the general failure check, which would report 1060 for a stop that
    // worked.
    status = ServiceStatus{};
    if (printed != SERVICE_STOPPED) PrintState(status);
    return 0;
  }
  if (s != plat::kSuccess) return Fail(std::string(what) + " " + name, s);
  // Continue also wants RUNNING; the test of `pending` keeps this explanation to a real start.
  if (want == SERVICE_RUNNING && pending == SERVICE_START_PENDING &&
      status.current_state == SERVICE_STOPPED) {
    ExplainFailedStart(manager, name, status);
    return 1;
  }
  // The wait ends when the pending state does, whatever follows it, so the final state still has
  // to be compared. A pause that falls back to running prints "the service is RUNNING, not PAUSED"
  // and fails.
  if (status.current_state != want) {
    std::fprintf(stderr, "vxsc: %s %s: the service is %s, not %s\n", what, name.c_str(),
                 StateName(status.current_state), StateName(want));
    return 1;
  }
  return 0;
}

constexpr std::size_t kDefaultEventCount = 20;

// The last `count` events of the event log, of `source` when it is given.
int ShowEvents(const std::string& source, std::size_t count) {
  const std::string dir = plat::Platform::Default().root().dir + "/log";
  std::vector<plat::EventRecord> events = plat::ReadEventLog(dir);
  // These point into `events`, which must therefore stay unchanged until the last line is printed.
  std::vector<const plat::EventRecord*> shown;
  for (const plat::EventRecord& e : events) {
    if (source.empty() || strcasecmp(source.c_str(), e.source.c_str()) == 0) shown.push_back(&e);
  }
  // Cuts the oldest from the front after filtering: 7 matching events with a count of 2 lose the
  // first 5. The size check is needed, since with fewer events than `count` the iterator would
  // land before the beginning.
  if (shown.size() > count) shown.erase(shown.begin(), shown.end() - static_cast<long>(count));
  // Finding nothing is a valid answer, so the exit code is 0; the message names the file that was
  // searched.
  if (shown.empty()) {
    std::printf("No events%s%s in %s/%s.\n", source.empty() ? "" : " of ", source.c_str(),
                dir.c_str(), plat::kEventLogFile);
    return 0;
  }
  for (const plat::EventRecord* e : shown) {
    // Eleven is the length of "Information", so shorter type names are padded and the sources line
    // up.
    std::printf("%s  %-11s  %s  (event %u)  %s\n", plat::EventTimeText(e->unix_seconds).c_str(),
                plat::EventTypeName(e->type), e->source.c_str(), e->event_id, e->text.c_str());
  }
  return 0;
}

// `args` holds the words after the program name; the result is the process's exit code.
int Run(const std::vector<std::string>& args) {
  if (args.empty()) return UsageError("no command given", nullptr);
  if (IsHelp(args[0])) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const Command* command = nullptr;
  for (const Command& c : kCommands) {
    // Points into the static table, not at a copy, so it stays valid after the loop.
    if (args[0] == c.name) command = &c;
  }
  if (!command) return UsageError("unknown command \"" + args[0] + "\"", nullptr);
  const std::string cmd = command->name;
  std::vector<std::string> rest(args.begin() + 1, args.end());
  // Looked for before any option is parsed, so "create --help" works although its name and program
  // are missing.
  for (const std::string& a : rest) {
    if (IsHelp(a)) {
      std::fputs(command->help, stdout);
      return 0;
    }
  }

  // Options common to the commands that take them; other words are operands.
  std::vector<std::string> operands;
  std::string display;
  std::vector<std::string> fixed_args;
  std::uint32_t timeout_s = kDefaultTimeoutSeconds;
  bool wait = true;
  std::string source;
  bool json = false;
  std::size_t event_count = kDefaultEventCount;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& a = rest[i];
    // Takes the following word whatever it looks like, so "--arg --no-dispatcher" works, and moves
    // i past it so that the loop does not read it again. Returns false when no word is left.
    auto value = [&](std::string* out) {
      if (i + 1 >= rest.size()) return false;
      *out = rest[++i];
      return true;
    };
    std::string v;
    // Start parameters after the name are passed as they are.
    if (cmd == "start" && operands.size() >= 1 && a != "--no-wait" && a != "--timeout") {
      // Comes before the other option tests, so that a service's own "--display" or "--json" is
      // passed on instead of being refused. After the name, --no-wait and --timeout still belong
      // to vxsc.
      operands.push_back(a);
    } else if (a == "--display" && cmd == "create") {
      if (!value(&display)) return UsageError("--display needs a text", command->name);
    } else if (a == "--arg" && cmd == "create") {
      if (!value(&v)) return UsageError("--arg needs an argument", command->name);
      fixed_args.push_back(v);
    } else if (a == "--timeout" && cmd != "create" && cmd != "delete" && cmd != "query") {
      if (!value(&v) || !ParseSeconds(v, &timeout_s)) {
        return UsageError("--timeout needs a number of seconds from 1 to 3600", command->name);
      }
    } else if (a == "--no-wait" && cmd == "start") {
      wait = false;
    } else if (a == "--json" && cmd == "status") {
      json = true;
    } else if (a == "--source" && cmd == "events") {
      if (!value(&source)) return UsageError("--source needs a name", command->name);
    } else if (a == "-n" && cmd == "events") {
      long long n = 0;
      if (!value(&v) || !vxtool::ParseNumber(v, 1, 100000, &n)) {
        return UsageError("-n needs a number from 1 to 100000", command->name);
      }
      event_count = static_cast<std::size_t>(n);
    } else if (a.size() > 1 && a[0] == '-' && a.rfind("--", 0) == 0) {
      // Words with two leading dashes are refused here; one such as "-x" goes on as an operand.
      return UsageError("unknown option \"" + a + "\"", command->name);
    } else {
      operands.push_back(a);
    }
  }

  if (cmd == "events") {
    if (!operands.empty()) {
      return UsageError("unexpected argument \"" + operands[0] + "\"", command->name);
    }
    return ShowEvents(source, event_count);
  }
  if (cmd == "status") {
    if (!operands.empty()) {
      return UsageError("unexpected argument \"" + operands[0] + "\"", command->name);
    }
    // Checked once and then rendered, so the text or JSON and the exit code below describe the
    // same moment.
    vxsc::Health health = vxsc::CheckHealth(plat::Platform::Default());
    std::fputs((json ? vxsc::HealthJson(health) : vxsc::HealthText(health)).c_str(), stdout);
    return health.problems.empty() ? 0 : 1;
  }
  ServiceManager manager(plat::Platform::Default());
  // Without a name, query covers all registered services, each followed by a blank line.
  if (cmd == "query" && operands.empty()) {
    std::vector<std::string> names = manager.List();
    if (names.empty()) std::printf("No services are registered.\n");
    for (const std::string& n : names) {
      ServiceStatus status;
      // A query that fails ends the listing there with exit code 1; the services before it have
      // already been printed.
      if (Status s = manager.Query(n, &status); s != plat::kSuccess) return Fail("query " + n, s);
      ServiceConfig config;
      manager.Config(n, &config);
      PrintStatus(config.name, status, manager.ProcessId(n), config.display_name);
      std::printf("\n");
    }
    return 0;
  }
  // create needs a name and a program, the other commands left here just a name. start is exempt
  // from the upper limit below because its further operands are start parameters.
  std::size_t want_operands = cmd == "create" ? 2 : 1;
  if (operands.size() < want_operands) return UsageError("missing arguments", command->name);
  if (cmd != "start" && operands.size() > want_operands) {
    return UsageError("unexpected argument \"" + operands[want_operands] + "\"", command->name);
  }
  const std::string name = operands[0];

  if (cmd == "create") {
    ServiceConfig config;
    config.name = name;
    config.display_name = display;
    // Resolved now, while the caller's directory and PATH are known; a later start may come from
    // somewhere else.
    config.image_path = ResolveProgram(operands[1]);
    config.arguments = fixed_args;
    if (Status s = manager.Create(config); s != plat::kSuccess) return Fail("create " + name, s);
    std::printf("[SC] CreateService SUCCESS: %s -> %s\n", name.c_str(), config.image_path.c_str());
    return 0;
  }
  if (cmd == "delete") {
    if (Status s = manager.Delete(name); s != plat::kSuccess) return Fail("delete " + name, s);
    std::printf("[SC] DeleteService SUCCESS: %s\n", name.c_str());
    return 0;
  }
  if (cmd == "query") {
    ServiceStatus status;
    if (Status s = manager.Query(name, &status); s != plat::kSuccess) {
      return Fail("query " + name, s);
    }
    ServiceConfig config;
    manager.Config(name, &config);
    // Shows the registered spelling, or the typed name when the configuration yielded none.
    PrintStatus(config.name.empty() ? name : config.name, status, manager.ProcessId(name),
                config.display_name);
    return 0;
  }
  if (cmd == "start") {
    // The first operand is the service; the others keep their order. Empty for a plain "start
    // Demo".
    std::vector<std::string> parameters(operands.begin() + 1, operands.end());
    if (Status s = manager.Start(name, parameters); s != plat::kSuccess) {
      // The exit code is kept rather than returned at once, so that the log's last lines can
      // follow the error they explain.
      int rc = Fail("start " + name, s);
      // A program that ended before it served controls may have said why.
      if (s == plat::kErrServiceRequestTimeout) PrintLogTail(manager, name);
      return rc;
    }
    ServiceStatus status;
    // Start returns only success or failure; this first status is what gets printed and what
    // Settle continues from.
    if (Status s = manager.Query(name, &status); s != plat::kSuccess) {
      return Fail("query " + name, s);
    }
    std::printf("SERVICE_NAME: %s\n", name.c_str());
    PrintState(status);
    // With --no-wait, success means that the start was accepted: the service may still be start
    // pending or stop later.
    if (!wait) return 0;
    return Settle(manager, name, "start", SERVICE_START_PENDING, SERVICE_RUNNING, timeout_s,
                  status);
  }

  // One row per control command: the control to send, the state to wait through and the state that
  // counts as success.
  struct ControlStep {
    const char* command;
    std::uint32_t control, pending, want;
  };
  const ControlStep steps[] = {
      {"stop", SERVICE_CONTROL_STOP, SERVICE_STOP_PENDING, SERVICE_STOPPED},
      {"pause", SERVICE_CONTROL_PAUSE, SERVICE_PAUSE_PENDING, SERVICE_PAUSED},
      {"continue", SERVICE_CONTROL_CONTINUE, SERVICE_CONTINUE_PENDING, SERVICE_RUNNING},
  };
  for (const ControlStep& step : steps) {
    if (cmd != step.command) continue;
    ServiceStatus status;
    // Control also fills in `status`, so no separate query is needed before printing. A refusal
    // ends here, for example 1062 for a service that is not started or 1052 for one that does not
    // accept the control.
    if (Status s = manager.Control(name, step.control, &status); s != plat::kSuccess) {
      return Fail(cmd + " " + name, s);
    }
    std::printf("SERVICE_NAME: %s\n", name.c_str());
    PrintState(status);
    return Settle(manager, name, step.command, step.pending, step.want, timeout_s, status);
  }
  // Reached only if a name in kCommands has no branch above; all the present ones return earlier.
  return UsageError("unknown command \"" + cmd + "\"", nullptr);
}

}  // namespace

// Drops the program name, so that args[0] in Run is the command.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return Run(args);
}
