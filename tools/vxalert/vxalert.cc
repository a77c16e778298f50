// vxalert: queues alerts for the alert service, tests a method through the
// running service, lists the waiting alerts and the event table.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "activity_log.h"
#include "alert_record.h"
#include "common/config_store.h"
#include "common/event_table.h"
#include "common/settings.h"
#include "configured_methods.h"
#include "instance_lock.h"
#include "plat/file.h"
#include "plat/platform.h"
#include "plat/svc.h"
#include "plat/text.h"
#include "queue.h"
#include "service.h"
#include "tool_support.h"
#include "worker.h"

namespace {

// Shown for the program as a whole; the tests look for its first line, "usage: vxalert send".
constexpr const char* kOverview = R"(usage: vxalert send --app NAME --message TEXT [options]
       vxalert test METHOD [--app NAME]
       vxalert queue
       vxalert events [SLOT]

Queues alerts for the Tamberly alert service, tests a method through the
running service, and shows what waits and what was recorded. Home, LOG and
the event directory come from the registry (Path\Home, Path\LOG,
Path\EVENTLOG). "vxalert COMMAND --help" tells more of each command.
)";

// The limits stated here are enforced in Send: 302 characters, priority 0 to 3, trap 0 to 5 and 10
// attachments. A change to one of those checks has to be repeated in this text. The tests also
// expect each command's help to begin with "usage: vxalert" and the command's name.
constexpr const char* kSendHelp = R"(usage: vxalert send --app NAME --message TEXT [options]

Queues one alert: writes <name>.DAT, the attachment directory ev<id>, then
<name>.ACF, under a new base name and id. Prints the base name and the id,
then the methods the alert asks for.

  --app NAME         alerting application, 1 to 8 characters (selects NAME.CFG)
  --message TEXT     message, at most 302 characters
  --priority N       0 or 1 critical, 2 warning, 3 information (default 3)
  --methods LIST     comma-separated names: broadcast, numpager, alphapager,
                     email, ticket, snmp; or the action bits as a number
                     (0x89, 137); or none (the alert is only recorded).
                     Default: every method the configuration serving NAME
                     has recipients for (NAME.CFG, else ALERT.CFG, method by
                     method, as the service loads them)
  --trap N           SNMP trap index 0 to 5 (default 0)
  --attach FILE      a regular file to attach, copied into ev<id>; up to 10.
                     Every file is read before anything is queued: a FIFO,
                     device or directory is refused and nothing is written
  --id N             the alert id (default: a new one)
)";

// The waiting time described here follows from Test: two cycles, a small margin, and one extension
// when a delivery has visibly begun.
constexpr const char* kTestHelp = R"(usage: vxalert test METHOD [--app NAME]

Sends a test alert by one method through the running alert service: queues
it, waits until the service has taken it and prints the activity-log lines
it caused. METHOD: broadcast, numpager, alphapager, email, ticket or snmp.
NAME (default DEFAULT, the default configuration ALERT.CFG) selects the
recipients as for an alert of that application.

The numeric pager's test sends the time as digits (HHMMSS), since a
numeric pager shows digits only; the other methods send a test text.
It exits 1 when the lines it shows tell of a failed delivery, and also
fails, saying why, when METHOD has no recipients for NAME, when the
service "Tamberly Alert Notification Server" runs neither under the service
manager (vxsc) nor by hand (alert DEBUG), or when the alert is still waiting
after two cycles of the service (20 seconds each; VAULTRIX_ALERT_CYCLE_MS,
when set for the service, shortens them and must then be set here too). An
alert still waiting stays queued.
)";

constexpr const char* kQueueHelp = R"(usage: vxalert queue

Lists the alerts waiting in Home, oldest first as the service takes them:
base name, age, application, methods and the start of the message. Then
the entries the service passes over, and why.
)";

constexpr const char* kEventsHelp = R"(usage: vxalert events [SLOT]

Without SLOT: the event table's counters, then one line per entry in use:
slot, local time, priority, application, message. With SLOT: the text file
of the entry in SLOT.
)";

// The command names here must agree with those main compares, and with the names passed to Usage.
const vxtool::Cli kCli("vxalert", kOverview,
                       {{"send", kSendHelp}, {"test", kTestHelp}, {"queue", kQueueHelp},
                        {"events", kEventsHelp}});

// Time allowed, after two cycles, for a delivery the service has begun.
constexpr std::uint32_t kDeliveryAllowanceMs = 60000;
// The longest pause between two looks at the queue; Test uses a shorter one when the service's
// cycle is short.
constexpr std::uint32_t kPollMs = 100;
// Beyond the two cycles: the service's own listing and a busy machine.
constexpr std::uint32_t kTakeMarginMs = 2000;
// Includes the three dots of a shortened message, so at most 37 characters of a long one remain.
constexpr std::size_t kMessageStart = 40;  // characters of a message `queue` shows
constexpr std::size_t kMaxAttachmentBytes = 64u * 1024 * 1024;  // as much as the copy was ever allowed

// Ties a method's name on the command line to its bit in the record's actions.
struct Method {
  const char* name;
  std::uint16_t mask;
};
// Used in both directions, by FindMethod and MethodNames. The order of the table is the order in
// which names are printed, whatever order the user typed them in.
constexpr Method kMethods[] = {
    {"broadcast", alert::kActionBroadcast}, {"numpager", alert::kActionNumericPager},
    {"alphapager", alert::kActionAlphaPager}, {"email", alert::kActionEmail},
    {"ticket", alert::kActionTroubleTicket}, {"snmp", alert::kActionSnmpTrap},
};

// Numbers on the command line may be written as C literals (0x89).
bool ParseNumber(const std::string& text, long long low, long long high, long long* out) {
  // Base 0 lets the prefix choose: 0x89 is 137, and 010 is octal and gives 8.
  return vxtool::ParseNumber(text, low, high, out, 0);
}

// Compares without regard to case and returns a pointer into the static table, which stays valid
// for the whole run. An unknown or empty name gives nullptr.
const Method* FindMethod(const std::string& name) {
  for (const Method& m : kMethods) {
    if (strcasecmp(name.c_str(), m.name) == 0) return &m;
  }
  return nullptr;
}

// Accepts "none", a number, or a list of names whose bits are combined, so "broadcast,snmp" gives
// 0x81. When it returns false the bits may hold part of a list, so the caller has to drop them.
bool ParseMethods(const std::string& text, std::uint16_t* bits) {
  long long number = 0;
  *bits = 0;
  if (strcasecmp(text.c_str(), "none") == 0) return true;
  // The first character decides between number and names. The cast is needed because isdigit is
  // undefined for negative char values, which bytes above 127 can have.
  if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
    // The upper limit is the largest value the 16-bit field holds, so the cast below loses
    // nothing.
    if (!ParseNumber(text, 0, 0xFFFF, &number)) return false;
    *bits = static_cast<std::uint16_t>(number);
    return true;
  }
  std::size_t at = 0;
  // The loop also runs with at equal to the size. For "email," the second round looks up an empty
  // name and fails, so a trailing comma is refused, as is an empty text.
  while (at <= text.size()) {
    std::size_t comma = text.find(',', at);
    const Method* m =
        FindMethod(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (m == nullptr) return false;
    *bits |= m->mask;
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return true;
}

// "broadcast,email"; bits without a method as a number; "none".
std::string MethodNames(std::uint16_t bits) {
  std::string out;
  std::uint16_t rest = bits;
  for (const Method& m : kMethods) {
    if (bits & m.mask) out += (out.empty() ? "" : ",") + std::string(m.name);
    // Clears each known bit whether set or not; what is left has no name and is printed as one
    // hexadecimal number after the names.
    rest = static_cast<std::uint16_t>(rest & ~m.mask);
  }
  if (rest != 0) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", rest);
    out += (out.empty() ? "" : ",") + std::string(text);
  }
  return out.empty() ? "none" : out;
}

// A text as one line of the terminal: control characters shown as escapes.
std::string Printable(const std::string& text) { return plat::EscapeControl(text); }

// Home, the log directory and the event directory are all read through here, from the Path subkey
// with a default for each.
std::string PathSetting(const plat::Platform& platform, const char* value, const char* def,
                        std::size_t buffer) {
  alertcommon::Settings settings(platform.registry());
  return settings.ReadString(alertcommon::kPathSubkey, value, def, buffer);
}

const alertcommon::PathDefaults& Defaults() {
  // Worked out at the first call and kept. They are the defaults for the service, not for this
  // tool, so that both look in the same places when the registry holds no path.
  static const alertcommon::PathDefaults defaults =
      alertcommon::DefaultsFor(alertcommon::Program::kService);
  return defaults;
}

std::string Home(const plat::Platform& platform) {
  return PathSetting(platform, alertcommon::kHomeValue, Defaults().home, alertcommon::kDirBufferSize);
}

// Home, which must exist: every command but events works in it.
std::string ExistingHome(const plat::Platform& platform) {
  const std::string home = Home(platform);
  if (!plat::IsDirectory(platform.Native(home))) {
    kCli.Fail("the home directory " + home + " (" + platform.Native(home) +
              ") does not exist; run scripts/install.sh first");
  }
  return home;
}

// The application as the record names it: DEFAULT is the default
// configuration, ALERT.CFG.
std::string RecordApplication(const std::string& app) {
  // DEFAULT is matched in either case and replaced by the name whose configuration file is
  // ALERT.CFG; other names pass through as typed.
  return strcasecmp(app.c_str(), "DEFAULT") == 0 ? alertcommon::kDefaultApplication : app;
}

// A new alert id: positive, from the time and the process, so two producers
// rarely meet; the caller makes sure its names are free.
std::int32_t NewId(int attempt) {
  // Seconds, nanoseconds, process id and attempt are mixed into one number, so the next attempt
  // gets another value even if the clock has not moved.
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  std::uint64_t mix = static_cast<std::uint64_t>(ts.tv_sec) * 1000003u ^
                      static_cast<std::uint64_t>(ts.tv_nsec) ^
                      static_cast<std::uint64_t>(getpid()) << 20 ^
                      static_cast<std::uint64_t>(attempt) * 7919u;
  // The remainder lies between 0 and 1999999999. Adding 1 keeps 0 out, and the largest result,
  // 2000000000, still fits a signed 32-bit number.
  std::int32_t id = static_cast<std::int32_t>(mix % 2000000000u) + 1;
  return id;
}

std::string BaseName(std::int32_t id) {
  char name[16];
  // The unsigned cast gives a negative id its eight hex digits: -5 becomes VXFFFFFFFB. A name is
  // thus 10 characters long, whatever the id.
  std::snprintf(name, sizeof name, "VX%08X", static_cast<std::uint32_t>(id));
  return name;
}

// The part after the last slash: "/tmp/a.txt" gives "a.txt", and a path without a slash is
// returned whole.
std::string Leaf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file to attach, read whole before anything of the alert is written.
struct Attachment {
  // The name of the copy inside ev<id>. Send makes sure that no two attachments of an alert share
  // it.
  std::string leaf;
  // Kept in memory, so once queuing starts a source that changes or disappears no longer matters.
  std::string content;
  unsigned mode = 0600;  // the copy is never readable by more users than its source
};

// Reads `path` as an attachment; fails the program unless it is a regular
// file. Opened without blocking, so a FIFO or a device is refused at once
// instead of waiting for a writer for ever.
Attachment ReadAttachment(const std::string& path) {
  // O_NOCTTY keeps a terminal device from becoming the controlling terminal, and O_CLOEXEC keeps
  // the descriptor out of programs started later.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) kCli.Fail("cannot open " + path + ": " + std::strerror(errno));
  struct stat st;
  // The check is made on the open descriptor and not on the path, so the file examined is the very
  // one read below, even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    kCli.Fail("not a regular file: " + path);
  }
  Attachment a;
  a.leaf = Leaf(path);
  // Keeps at most read and write for the owner and read for the others: 0664 becomes 0644, 0755
  // becomes 0644, and 0600 stays.
  a.mode = st.st_mode & 0644;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    // A read interrupted by a signal before it delivered data is not an error and is simply
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || a.content.size() > kMaxAttachmentBytes) {
      ::close(fd);
      kCli.Fail(n < 0 ? "cannot read " + path + ": " + std::strerror(errno)
                      : path + " is larger than " + std::to_string(kMaxAttachmentBytes) + " bytes");
    }
    // Reached with n above 0 only, because Fail ends the program; the cast to an unsigned size
    // depends on that.
    a.content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return a;
}

// Holds back the signals that end a program from a terminal (Ctrl-C, a
// hang-up, kill's default) while it lives, so the alert is queued whole or
// not at all; they are delivered when it goes.
class SignalsHeld {
 public:
  // Blocks the four signals and remembers the mask as it was. A blocked signal stays pending, so a
  // Ctrl-C during queuing takes effect after the destructor has run.
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  // Puts the saved mask back instead of unblocking the four, so a signal that was already blocked
  // before stays blocked.
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  // A copy would restore the mask when it went, ending the hold while the first object still
  // counts on it.
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// Queues `record` in Home with its attachments; a new id unless `have_id`.
// Returns the base name; fails the program when it cannot, leaving nothing
// of the alert behind.
std::string QueueAlert(plat::Platform& platform, const std::string& home, alert::AlertRecord* record,
                       bool have_id, const std::vector<Attachment>& attachments) {
  // Must come before the first file is created and last until the function returns, so that an
  // interruption cannot leave a record without its marker.
  const SignalsHeld held;
  const std::string native_home = platform.Native(home);
  // Kept aside because the loop overwrites record->id on each attempt. The caller reads the id
  // finally used from the record.
  const std::int32_t id = record->id;
  // Claim a base name and id nobody uses: the .DAT is created exclusively,
  // the attachment directory must not exist yet.
  std::string base, dat_path, ev_dir;
  plat::File dat;
  // Each round proposes names and moves on when one is in use. A chosen id keeps its value and
  // varies the file name instead, so a second alert with id -5 becomes VXFFFFFFFB_1.
  for (int attempt = 0;; ++attempt) {
    if (attempt == 100) kCli.Fail("cannot find a free queue name in " + home);
    record->id = have_id ? id : NewId(attempt);
    base = BaseName(record->id) + (have_id && attempt > 0 ? "_" + std::to_string(attempt) : "");
    dat_path = native_home + "/" + base + ".DAT";
    ev_dir = native_home + "/ev" + std::to_string(record->id);
    if (plat::PathExists(ev_dir)) {
      // A new id can just be replaced. With a chosen id an existing directory is acceptable only
      // if there is nothing to copy into it, since new files would mix with those of another
      // alert.
      if (!have_id) continue;
      if (!attachments.empty()) kCli.Fail("attachment directory " + ev_dir + " already exists");
    }
    // A marker left without its record also blocks the name. Creating the record beside it would
    // make the service see a complete alert too early.
    if (plat::PathExists(native_home + "/" + base + ".ACF")) continue;
    // The checks above merely save effort. Exclusive creation is what decides between two
    // producers that picked the same name: the loser gets kErrFileExists and goes on to another.
    plat::Status s = plat::File::Open(dat_path, plat::kWrite, plat::kShareNone,
                                      plat::Disposition::kCreateNew, &dat, 0644);
    if (s == plat::kErrFileExists) continue;
    if (s != plat::kSuccess) kCli.Fail("cannot create " + dat_path + ": " + vxtool::Reason(s));
    break;
  }
  std::uint8_t bytes[alert::AlertRecord::kSize];
  record->Encode(bytes);
  // The record is written and synced before the marker exists, so the service should not meet a
  // marker whose record is still incomplete.
  if (dat.Write(bytes, sizeof bytes) != plat::kSuccess || dat.Sync() != plat::kSuccess) {
    dat.Close();
    plat::DeleteFile(dat_path);
    kCli.Fail("cannot write " + dat_path);
  }
  dat.Close();

  // Takes back what has been written so far, for a failure after the record exists. The files go
  // before the directory that holds them, and copies not yet made are tried as well.
  auto undo = [&] {
    for (const Attachment& a : attachments) plat::DeleteFile(ev_dir + "/" + a.leaf);
    plat::RemoveDirectory(ev_dir);
    plat::DeleteFile(dat_path);
  };
  if (!attachments.empty()) {
    if (plat::CreateDirectories(ev_dir) != plat::kSuccess) {
      undo();
      kCli.Fail("cannot create " + ev_dir);
    }
    for (const Attachment& a : attachments) {
      // The mode worked out when the source was read goes along with the content, so the copy does
      // not fall back to a wider default.
      if (plat::WriteFileAtomic(ev_dir + "/" + a.leaf, a.content, a.mode) != plat::kSuccess) {
        undo();
        kCli.Fail("cannot copy " + a.leaf + " into " + ev_dir);
      }
    }
  }

  // The marker last: it is what the service looks for.
  plat::File acf;
  const std::string acf_path = native_home + "/" + base + ".ACF";
  std::string marker = base;
  // Fills the base name up with NULs to the size the service reads, so the marker has the same
  // length whatever the name.
  marker.resize(alert::kMarkerReadSize, '\0');
  // The write is attempted only if the open succeeded, and either failure leads to the same
  // clean-up: first the marker, then the rest through undo.
  if (plat::File::Open(acf_path, plat::kWrite, plat::kShareNone, plat::Disposition::kCreateNew,
                       &acf, 0644) != plat::kSuccess ||
      acf.Write(marker.data(), marker.size()) != plat::kSuccess) {
    acf.Close();
    plat::DeleteFile(acf_path);
    undo();
    kCli.Fail("cannot create " + acf_path);
  }
  acf.Close();
  return base;
}

// The casts to 16 bits rely on the callers: Send has limited priority to 0 to 3 and trap to 0 to
// 5, and Test passes constants. The id is left for the caller or QueueAlert to fill in.
alert::AlertRecord MakeRecord(const std::string& application, const std::string& message,
                              std::uint16_t bits, long long priority, long long trap) {
  alert::AlertRecord record;
  record.actions = bits;
  record.priority = static_cast<std::uint16_t>(priority);
  record.trap_index = static_cast<std::uint16_t>(trap);
  record.application.Set(application);
  record.message.Set(message);
  // Counts the terminating NUL, so a text of 24 characters is stored with length 25.
  record.message_length = static_cast<std::uint16_t>(message.size() + 1);
  return record;
}

// Works in a fixed order: options, then the checks that need no files, then reading the
// attachments, then Home and its configuration, and only at the end QueueAlert. Every refusal
// before that last step leaves Home untouched.
int Send(const std::vector<std::string>& args) {
  std::string application, message;
  bool have_message = false, have_methods = false;
  long long priority = 3, trap = 0, id = 0;
  bool have_id = false;
  std::uint16_t bits = 0;
  std::vector<std::string> attachments;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& opt = args[i];
    // Every option of this command takes a value, so this is checked before the name is. An
    // unknown option in last place is therefore reported as lacking a value.
    if (i + 1 >= args.size()) return kCli.Usage("option " + opt + " needs a value", "send");
    const std::string& value = args[++i];
    if (opt == "--app") {
      application = value;
    } else if (opt == "--message") {
      message = value;
      // Remembered separately, so that an empty message given on purpose is not mistaken for a
      // missing one.
      have_message = true;
    } else if (opt == "--priority") {
      if (!ParseNumber(value, 0, 3, &priority)) return kCli.Usage("priority must be 0 to 3: " + value, "send");
    } else if (opt == "--methods") {
      if (!ParseMethods(value, &bits)) return kCli.Usage("unknown methods: " + value, "send");
      // Tells "none" from no --methods at all. Both leave the bits at 0, but only the latter is
      // filled in from the configuration.
      have_methods = true;
    } else if (opt == "--trap") {
      if (!ParseNumber(value, 0, 5, &trap)) return kCli.Usage("trap index must be 0 to 5: " + value, "send");
    } else if (opt == "--attach") {
      attachments.push_back(value);
    } else if (opt == "--id") {
      // The whole signed 32-bit range is allowed, negative ids included, and the value is narrowed
      // to that type further down.
      if (!ParseNumber(value, INT32_MIN, INT32_MAX, &id)) return kCli.Usage("bad alert id: " + value, "send");
      have_id = true;
    } else {
      return kCli.Usage("unknown option " + opt, "send");
    }
  }
  if (application.empty()) return kCli.Usage("--app is required", "send");
  // The name selects a configuration file, NAME.CFG, so something like "../x" must not get
  // through.
  if (!alertcommon::ConfigStore::IsSafeApplicationName(application)) {
    return kCli.Usage("application name must be 1 to 8 characters, no path: " + application, "send");
  }
  if (!have_message) return kCli.Usage("--message is required", "send");
  // The field needs room for the terminating NUL, so a message as long as the field is already too
  // long: 302 characters pass and 303 do not.
  if (message.size() >= alert::AlertRecord::kMessageSize || message.find('\0') != std::string::npos) {
    return kCli.Usage("message longer than 302 characters", "send");
  }
  if (attachments.size() > 10) return kCli.Usage("at most 10 attachments", "send");
  for (std::size_t i = 0; i < attachments.size(); ++i) {
    // Compares each attachment with those before it. They are copied into one directory under
    // their last name, so /a/x.txt and /b/x.txt would overwrite one another.
    for (std::size_t j = 0; j < i; ++j) {
      if (Leaf(attachments[i]) == Leaf(attachments[j])) return kCli.Fail("two attachments named " + Leaf(attachments[i]));
    }
  }
  std::vector<Attachment> files;
  for (const std::string& a : attachments) {
    // Asked first to give a missing file a plain message of its own; ReadAttachment then deals
    // with whatever does exist.
    if (!plat::PathExists(a)) return kCli.Fail("no such file: " + a);
    files.push_back(ReadAttachment(a));
  }

  plat::Platform& platform = plat::Platform::Default();
  const std::string home = ExistingHome(platform);
  if (!have_methods) {
    bits = alert::ConfiguredActions(alertcommon::ConfigStore(platform, home), application);
  }
  alert::AlertRecord record = MakeRecord(application, message, bits, priority, trap);
  // Without --id this is 0, which QueueAlert replaces by a new id before the record is written.
  record.id = static_cast<std::int32_t>(id);
  const std::string base = QueueAlert(platform, home, &record, have_id, files);
  // The base name and the id come first and on one line, where a script can pick them up; the
  // tests read them as the first two words.
  std::printf("%s %d\n", base.c_str(), record.id);
  if (have_methods) {
    std::printf("methods: %s\n", MethodNames(bits).c_str());
  } else if (bits != 0) {
    std::printf("methods: %s (configured for %s)\n", MethodNames(bits).c_str(), application.c_str());
  } else {
    std::printf("methods: none: no method has recipients for %s, nor in the default configuration;"
                " the alert is only recorded\n",
                application.c_str());
  }
  return 0;
}

std::string LogPath(const plat::Platform& platform) {
  // Directory and file name are joined as they stand, with no separator added here.
  return PathSetting(platform, alertcommon::kLogValue, Defaults().log, alertcommon::kLogDirBufferSize) +
         alert::kLogFileName;
}

// Returns when an alert service will take the test alert: under the
// service manager, or run by hand ("alert DEBUG", which holds the same
// instance lock); otherwise fails with the reason and what helps.
void RequireRunningService(const plat::Platform& platform) {
  namespace svc = plat::svc;
  const std::string name = alert::kInstalledServiceName;
  svc::ServiceStatus status;
  const plat::Status s = svc::ServiceManager(platform).Query(name, &status);
  // A service that is not installed is no failure yet, since the program may still have been
  // started by hand. It is treated as stopped until the lock has been checked.
  if (s != plat::kSuccess && s != plat::kErrServiceDoesNotExist) {
    kCli.Fail("cannot query the alert service: " + vxtool::Reason(s));
  }
  const std::uint32_t state = s == plat::kSuccess ? status.current_state : svc::SERVICE_STOPPED;
  // A service that is starting or continuing is accepted too, as it should be taking alerts by the
  // time the test gives up waiting.
  if (state == svc::SERVICE_RUNNING || state == svc::SERVICE_START_PENDING ||
      state == svc::SERVICE_CONTINUE_PENDING) {
    return;
  }
  if (state == svc::SERVICE_PAUSED || state == svc::SERVICE_PAUSE_PENDING) {
    kCli.Fail("the alert service is paused; continue it with: vxsc continue '" + name + "'");
  }
  int by_hand = 0;
  // Taken only when the service manager reports nothing active or paused. The lock also yields the
  // process id, which tells the user which process will answer.
  if (alert::InstanceLock::Held(platform.root().runtime, &by_hand)) {
    std::printf("the alert service runs by hand (process %d)\n", by_hand);
    return;
  }
  if (s == plat::kErrServiceDoesNotExist) {
    kCli.Fail("the alert service is not running, and \"" + name +
              "\" is not installed (scripts/install.sh registers it)");
  }
  kCli.Fail("the alert service is not running; start it with: vxsc start '" + name + "'");
}

// Queues an alert with a single method, waits for its marker to disappear and then prints what the
// activity log gained meanwhile. The recipients and the service are checked beforehand, because an
// alert nobody takes would stay in the queue.
int Test(const std::vector<std::string>& args) {
  if (args.empty()) return kCli.Usage("test needs a METHOD", "test");
  const Method* method = FindMethod(args[0]);
  if (method == nullptr) return kCli.Usage("unknown method " + args[0], "test");
  std::string app = "DEFAULT";
  for (std::size_t i = 1; i < args.size(); ++i) {
    // The --app option with its value is the only thing allowed after the method; a lone --app at
    // the end is refused here as well.
    if (args[i] != "--app" || i + 1 >= args.size()) return kCli.Usage("unexpected argument " + args[i], "test");
    app = args[++i];
  }
  const std::string application = RecordApplication(app);
  if (!alertcommon::ConfigStore::IsSafeApplicationName(application)) {
    return kCli.Usage("application name must be 1 to 8 characters, no path: " + app, "test");
  }

  plat::Platform& platform = plat::Platform::Default();
  const std::string home = ExistingHome(platform);
  // Uses the same function Send uses for its default methods, so the recipients found include
  // those of the default configuration.
  if ((alert::ConfiguredActions(alertcommon::ConfigStore(platform, home), application) &
       method->mask) == 0) {
    return kCli.Fail(std::string(method->name) + " has no recipients for " + app +
                     ", nor in the default configuration: nothing would be sent (see vxcfg show)");
  }
  RequireRunningService(platform);

  const std::string log_path = platform.Native(LogPath(platform));
  // A numeric pager shows digits only and drops everything else: its test
  // sends the local time as digits (HHMMSS), which the pager then shows.
  std::string message = "Vaultrix test alert (" + std::string(method->name) + ") from vxalert";
  if (method->mask == alert::kActionNumericPager) {
    const std::int64_t now = platform.clock().UnixSeconds();
    time_t t = static_cast<time_t>(now);
    struct tm local{};
    localtime_r(&t, &local);
    char digits[16];
    // At five past two and nine seconds in the afternoon this gives 140509.
    std::strftime(digits, sizeof digits, "%H%M%S", &local);
    message = digits;
    std::printf("the numeric pager gets the digits %s (the time now, HHMMSS)\n", digits);
  }
  alert::AlertRecord record = MakeRecord(application, message, method->mask, 3, 0);
  // The id is left to QueueAlert and there is nothing to attach. From here on the alert is real:
  // giving up below does not remove it.
  const std::string base = QueueAlert(platform, home, &record, false, {});
  // Read from this program's own environment. If the service was started with another cycle, the
  // waiting time below does not fit it.
  const std::uint32_t cycle_ms = alert::CycleFromEnvironment();
  std::printf("queued %s (%s, application %s); waiting for the alert service, whose cycle is %u ms\n",
              base.c_str(), method->name, application.c_str(), static_cast<unsigned>(cycle_ms));
  // The wait may be long, so the line is pushed out now even when the output is a pipe or a file.
  std::fflush(stdout);

  // The service takes one alert a cycle, oldest first, and removes it once
  // delivered. While older alerts are ahead, what the log gains is theirs;
  // from the moment ours is the oldest, it is ours. A delivery under way
  // when the two cycles are up gets time of its own.
  plat::Clock& clock = platform.clock();
  const std::string acf = platform.Native(home + "\\" + base + ".ACF");
  // A log that cannot be examined counts as empty, so a first line written later is still
  // recognised as growth.
  auto log_size = [&] {
    plat::FindData info;
    return plat::GetFileInfo(log_path, &info) == plat::kSuccess ? info.size : 0;
  };
  std::uint64_t ours_from = log_size();
  // With a cycle of 20000 ms the alert has 2 * 20000 + 2000 = 42000 ms to be taken.
  std::uint64_t deadline = clock.MonotonicMs() + 2ull * cycle_ms + kTakeMarginMs;
  bool extended = false;
  std::size_t ahead = 0;
  bool was_ahead = false;
  // A quarter of the cycle, but between 1 and 100 ms: a cycle of 300 gives 75, and one of 20000
  // gives 100. The lower limit keeps a tiny cycle from turning the loop into a busy wait.
  const std::uint32_t poll_ms = std::min(kPollMs, std::max<std::uint32_t>(cycle_ms / 4, 1));
  // The service removes the marker once it is done with the alert, so its disappearance is what
  // ends the wait.
  while (plat::PathExists(acf)) {
    alert::QueueTable table;
    const std::size_t count = alert::ListQueue(platform, home, &table, [](const std::string&, const char*) {});
    // Sorted as for the queue listing, so the position of our marker is the number of alerts to be
    // dealt with before it.
    alert::SortQueue(&table, count);
    ahead = 0;
    while (ahead < count && table.entries[ahead].name != base + ".ACF") ++ahead;
    if (ahead == count) ahead = 0;  // taken meanwhile
    // The alert before ours is removed only once delivered, and the next
    // cycle is a whole sleep away: what the log holds now is not ours.
    if (ahead > 0 || was_ahead) ours_from = log_size();
    // Lets the first look after ours became the oldest move the starting point once more. This
    // takes in what the previous alert logged after the last look.
    was_ahead = ahead > 0;
    if (clock.MonotonicMs() > deadline) {
      // Extra time is given once, and only if ours is the oldest and the log has grown since the
      // starting point, which points to a delivery in progress. Otherwise waiting longer would
      // only hide that nothing happens.
      if (!extended && ahead == 0 && log_size() > ours_from) {
        extended = true;
        deadline += kDeliveryAllowanceMs;
        continue;
      }
      // The text of the number is cut to four characters: two cycles of 20000 ms show as 40.0 and
      // two of 300 ms as 0.60.
      return kCli.Fail(base + " is still waiting after two cycles (" +
                       std::to_string(2ull * cycle_ms / 1000.0).substr(0, 4) + " s) with " +
                       std::to_string(ahead) + " older alert" + (ahead == 1 ? "" : "s") +
                       " ahead of it; it stays queued (vxalert queue lists them)");
    }
    clock.Sleep(poll_ms);
  }
  std::string after;
  plat::ReadWholeFile(log_path, &after, 1u << 24);
  // The manager may have emptied the log meanwhile: then all of it is new.
  const std::string lines = after.size() >= ours_from ? after.substr(ours_from) : after;
  std::printf("%s was taken; the activity log says:\n", base.c_str());
  // The log's lines as they are; a code gets its text beside them. A script
  // can tell a failed delivery by the exit code.
  std::vector<std::string> failures;
  std::string line;
  // Handles one finished line. The failure test sees the raw text, while what is printed and
  // remembered is the escaped form, with the explanation of a code added where there is one.
  auto show = [&] {
    std::string shown = Printable(line);
    if (alert::IsFailureMessage(line)) {
      const std::string code = alert::ExplainFailureCode(line);
      if (!code.empty()) shown += "   [" + code + "]";
      failures.push_back(shown);
    }
    std::printf("  %s\n", shown.c_str());
    // Empties the buffer for the next line; the loop below goes on adding to the same string.
    line.clear();
  };
  // Splits at the line feed and drops carriage returns, so CR LF does not end up as an escape in
  // the output.
  for (char c : lines) {
    if (c == '\n') {
      show();
    } else if (c != '\r') {
      line += c;
    }
  }
  // A last line without its line feed has not been shown by the loop.
  if (!line.empty()) show();
  if (lines.empty()) std::printf("  (nothing)\n");
  if (!failures.empty()) {
    // Flushed first, so the log lines appear ahead of the failure text when both streams go to the
    // same place. The first failure is named as the reason and the others stand in the lines
    // above.
    std::fflush(stdout);
    return kCli.Fail("the " + std::string(method->name) + " test failed: " + failures.front());
  }
  return 0;
}

// Shows the two largest units: 59 gives 59s, 200 gives 3m20s, 3700 gives 1h01m and 90000 gives
// 1d01h.
std::string Age(std::int64_t seconds) {
  // A file dated later than the clock would give a negative age, which is shown as 0s.
  if (seconds < 0) seconds = 0;
  char text[32];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%llds", static_cast<long long>(seconds));
  } else if (seconds < 3600) {
    std::snprintf(text, sizeof text, "%lldm%02llds", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  } else if (seconds < 86400) {
    std::snprintf(text, sizeof text, "%lldh%02lldm", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60));
  } else {
    std::snprintf(text, sizeof text, "%lldd%02lldh", static_cast<long long>(seconds / 86400),
                  static_cast<long long>(seconds / 3600 % 24));
  }
  return text;
}

// Lists and sorts the alerts with the queue functions that Test also uses, then opens each record
// for its details. It changes nothing in Home.
int Queue(const std::vector<std::string>& args) {
  if (!args.empty()) return kCli.Usage("queue takes no arguments", "queue");
  plat::Platform& platform = plat::Platform::Default();
  const std::string home = ExistingHome(platform);
  alert::QueueTable table;
  std::vector<std::pair<std::string, std::string>> passed;  // name, why
  const std::size_t count = alert::ListQueue(
      platform, home, &table,
      [&](const std::string& name, const char* why) { passed.push_back({name, why}); });
  alert::SortQueue(&table, count);

  const plat::FileTime now = platform.clock().Now();
  if (count == 0) {
    std::printf("No alerts are waiting in %s.\n", home.c_str());
  } else {
    std::printf("%zu alert%s waiting in %s, oldest first:\n", count, count == 1 ? "" : "s",
                home.c_str());
    std::printf("%-19s %-7s %-8s %-20s %s\n", "NAME", "AGE", "APP", "METHODS", "MESSAGE");
  }
  for (std::size_t i = 0; i < count; ++i) {
    const alert::QueueEntry& e = table.entries[i];
    // Removes the four characters of ".ACF" to get the name that the marker shares with its
    // record.
    const std::string name = e.name.substr(0, e.name.size() - 4);
    // File times count units of 100 nanoseconds, so 10000000 of them make one second.
    const std::string age = Age(static_cast<std::int64_t>((now - e.last_write) / 10000000));
    std::string bytes;
    const std::string dat = home + "\\" + name + ".DAT";
    if (plat::ReadWholeFile(platform.Native(dat), &bytes, 1u << 20) != plat::kSuccess) {
      std::printf("%-19s %-7s (%s cannot be opened: the service retries it every cycle and takes"
                  " nothing after it)\n",
                  Printable(name).c_str(), age.c_str(), Printable(dat).c_str());
      // The remaining alerts are still listed, even though the service does not get past this one.
      continue;
    }
    alert::AlertRecord r;
    r.Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    std::string text = r.MessageText();
    // A message of exactly 40 characters is shown whole; from 41 on it becomes 37 and three dots.
    // The cut is made before control characters are escaped, so an escape is not split, but the
    // column may grow wider.
    if (text.size() > kMessageStart) text = text.substr(0, kMessageStart - 3) + "...";
    std::printf("%-19s %-7s %-8s %-20s %s\n", Printable(name).c_str(), age.c_str(),
                Printable(r.application.Get()).c_str(), MethodNames(r.actions).c_str(),
                Printable(text).c_str());
  }
  // A full table does not tell whether just that many alerts exist or more, hence the careful
  // wording.
  if (count == alert::kQueueTableSize) {
    std::printf("(the service lists at most %zu at a time; more may be waiting)\n",
                alert::kQueueTableSize);
  }
  if (!passed.empty()) {
    std::printf("Passed over by the service:\n");
    for (const auto& [name, why] : passed) {
      std::printf("  %s\\%s: %s\n", home.c_str(), Printable(name).c_str(), why.c_str());
    }
  }
  return 0;
}

// Gives "?" when the time cannot be converted or formatted, so one bad entry does not stop the
// listing.
std::string LocalTime(std::int32_t seconds) {
  time_t t = seconds;
  tm parts;
  char text[32];
  if (localtime_r(&t, &parts) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts) == 0) {
    return "?";
  }
  return text;
}

// Reads one table file and shows it in two ways: without a slot its counters and used entries,
// with a slot the text file that belongs to it. It does not need Home to exist.
int Events(const std::vector<std::string>& args) {
  if (args.size() > 1) return kCli.Usage("events takes at most one slot", "events");
  plat::Platform& platform = plat::Platform::Default();
  const alertcommon::PathDefaults defaults = alertcommon::DefaultsFor(alertcommon::Program::kService);
  const std::string table_dir = PathSetting(platform, alertcommon::kEventLogValue,
                                            defaults.event_log, alertcommon::kLogDirBufferSize);
  // The same registry value as above, read with a different buffer size. The first result locates
  // the table and this one the text files, so the two should not be swapped.
  const std::string dir = PathSetting(platform, alertcommon::kEventLogValue, defaults.event_log,
                                      alertcommon::kDirBufferSize);
  const std::string table_path = platform.Native(table_dir + "\\" + alertcommon::kEventTableFile);
  std::string table;
  plat::Status s = plat::ReadWholeFile(table_path, &table);
  // No table simply means that no event was recorded. The listing then goes on with an empty one
  // and prints just the counters and headings, while a request for a slot fails.
  if (s == plat::kErrFileNotFound || s == plat::kErrPathNotFound) {
    if (!args.empty()) return kCli.Fail("no event table " + table_dir + "\\" + alertcommon::kEventTableFile);
    table.clear();
  } else if (s != plat::kSuccess) {
    return kCli.Fail("cannot read " + table_path + ": " + vxtool::Reason(s));
  }
  const auto* data = reinterpret_cast<const std::uint8_t*>(table.data());

  if (!args.empty()) {
    long long slot = 0;
    if (!ParseNumber(args[0], 1, INT32_MAX, &slot)) return kCli.Usage("bad slot: " + args[0], "events");
    // The first block of the file is the header, so slot numbers start at 1 and slot 2 begins two
    // whole blocks into the file.
    const std::size_t at = static_cast<std::size_t>(slot) * alertcommon::kEventBlockSize;
    alertcommon::EventEntry entry;
    // A slot beyond the end of the table is not decoded. The entry stays as constructed and is
    // reported as not in use, like a free slot within the table.
    if (at < table.size()) entry.Decode(data + at, table.size() - at);
    if (!entry.in_use()) return kCli.Fail("slot " + args[0] + " is not in use");
    // The file is named after the slot, never after what the entry says.
    std::string text;
    const std::string path = platform.Native(dir + "\\" + alertcommon::EventFileName(static_cast<int>(slot)));
    if (plat::ReadWholeFile(path, &text, 1u << 20) != plat::kSuccess) return kCli.Fail("cannot read " + path);
    // Removes one NUL from the end of the stored text, which would otherwise be shown as an
    // escape.
    if (!text.empty() && text.back() == '\0') text.pop_back();
    // The second argument keeps the line breaks, so the text still reads as lines; the listing
    // below escapes them as well.
    text = plat::EscapeControl(text, true);  // nothing from a message reaches the terminal raw
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Ends the output with a newline so that the shell's prompt starts on a line of its own.
    if (text.empty() || text.back() != '\n') std::fputc('\n', stdout);
    return 0;
  }

  alertcommon::EventTableHeader header;
  header.Decode(data, table.size());
  std::printf("Critical: %d  Warning: %d  Information: %d\n", header.critical, header.warning,
              header.information);
  std::printf("%-6s %-19s %-11s %-8s %s\n", "SLOT", "TIME", "PRIORITY", "APP", "MESSAGE");
  // Starts one block in, past the header. Free slots are skipped but keep their number, so those
  // printed may have gaps.
  for (std::size_t at = alertcommon::kEventBlockSize; at < table.size(); at += alertcommon::kEventBlockSize) {
    alertcommon::EventEntry entry;
    entry.Decode(data + at, table.size() - at);
    if (!entry.in_use()) continue;
    // The offset divided by the block size gives back the slot, the same number that "events SLOT"
    // expects.
    std::printf("%-6zu %-19s %-11s %-8s %s\n", at / alertcommon::kEventBlockSize,
                LocalTime(entry.time).c_str(), alertcommon::PriorityName(entry.priority),
                Printable(entry.application.Get()).c_str(), Printable(entry.message.Get()).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Comes before the commands see their arguments. Otherwise "send --help" would be refused as an
  // option that needs a value.
  if (kCli.Help(args)) return 0;
  if (args.empty()) return kCli.Usage("missing command");
  const std::string command = args[0];
  // Each command gets its own arguments only, so args[0] in Test is the method and in Events the
  // slot.
  args.erase(args.begin());
  if (command == "send") return Send(args);
  if (command == "test") return Test(args);
  if (command == "queue") return Queue(args);
  if (command == "events") return Events(args);
  return kCli.Usage("unknown command " + command);
}
