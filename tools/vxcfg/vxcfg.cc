// vxcfg: shows and edits the alert configuration of an application from the
// command line, writing through the same store the service reads. A headless
// server has no manager; this is how it is configured.
#include <arpa/inet.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/config_store.h"
#include "common/settings.h"
#include "mail_settings.h"
#include "plat/file.h"
#include "plat/platform.h"
#include "plat/root.h"
#include "tool_support.h"

namespace {

using namespace alertcommon;

// Loads one application's configuration into memory, changes it there and writes it back in a
// single save near the end of main. Add, Remove, Set and the enable/disable loop all work on that
// one AppConfig. A bad argument ends the program through Usage or Fail, which do not return, so a
// command refused on the way leaves the stored configuration as it was. The show and modem
// commands branch off before that load and return on their own. After the save, an application
// other than the default is also registered for the manager.
constexpr const char* kUsage = R"(usage: vxcfg [--app NAME] COMMAND [ARGS]

Shows and edits the alert configuration <Home>\<NAME>.CFG that the alert
service reads (Home from the registry, default C:\ALERT). NAME is the
alerting application, at most 8 characters; DEFAULT (the default) is the
default configuration ALERT.CFG, used for every method an application's
own file does not enable. A change to another NAME also registers it for
the manager: <CONTROL>\NAME.ALT (CONTROL from the registry) is created when
it is missing, so the manager's application selector lists it.

  show                            every method, its recipients and settings
  enable METHOD... / disable METHOD...
                                  METHOD: broadcast, pager, email, snmp, ticket
  add broadcast NAME              \\COMPUTER, or DOMAIN* for a whole domain
  add pager --number PHONE --id PAGERID [--type numeric|alpha] [--site ID]
            [--baud 300|1200|2400|4800|9600] [--data 7|8]
            [--parity none|even|odd] [--stop 1|2] [--connect-delay N]
            [--message-delay N] [--owner NAME]
  add email ADDRESS [--cc]
  add snmp NAME [--ip A.B.C.D] [--ipx NETWORK:NODE]   (8 and 12 hex digits)
  add ticket QUEUE [--user USER] [--password-stdin]   QUEUE: \\SERVER\QUEUE
  add attachment PATH             a file attached to every e-mail (at most 10)
  remove KIND INDEX|NAME          KIND: broadcast, pager, email, snmp, ticket,
                                  attachment; INDEX counts from 1
  set subject TEXT
  set receipt on|off              ask for a return receipt
  set profile NAME                the mail profile (and sender name)
  set password [--clear]          the mail password, read from standard input
  set header 1|2|3 TEXT           a header line of the trouble ticket
  modem [PORT]                    show or set the modem port (COM1..COM4 or
                                  another port name) of all pagers

Passwords are read from standard input, never from the command line, and
are never shown.
)";

constexpr const char* kShowHelp = R"(usage: vxcfg [--app NAME] show
  Every method of NAME's configuration, its recipients and settings (never
  a password).
)";
constexpr const char* kEnableHelp = R"(usage: vxcfg [--app NAME] enable|disable METHOD...
  METHOD: broadcast, pager, email, snmp, ticket. A method the application's
  own file does not enable (with recipients) is served by ALERT.CFG.
)";
constexpr const char* kAddHelp = R"(usage: vxcfg [--app NAME] add KIND ...
  add broadcast NAME              \\COMPUTER, or DOMAIN* for a whole domain
  add pager --number PHONE --id PAGERID [--type numeric|alpha] [--site ID]
            [--baud 300|1200|2400|4800|9600] [--data 7|8]
            [--parity none|even|odd] [--stop 1|2] [--connect-delay N]
            [--message-delay N] [--owner NAME]
  add email ADDRESS [--cc]        an address or a vxmail address-book name
  add snmp NAME [--ip A.B.C.D] [--ipx NETWORK:NODE]   (8 and 12 hex digits)
  add ticket QUEUE [--user USER] [--password-stdin]   QUEUE: \\SERVER\QUEUE
  add attachment PATH             a file attached to every e-mail (at most 10)
)";
constexpr const char* kRemoveHelp = R"(usage: vxcfg [--app NAME] remove KIND INDEX|NAME
  KIND: broadcast, pager, email, snmp, ticket, attachment; INDEX counts
  from 1, as show numbers the entries.
)";
constexpr const char* kSetHelp = R"(usage: vxcfg [--app NAME] set SETTING [VALUE]
  set subject TEXT
  set receipt on|off              ask for a return receipt
  set profile NAME                the mail profile the service logs on with
                                  when the mail library has no shared session
                                  (also the sender's name); warns when vxmail
                                  knows no such profile
  set password                    that profile's password, read from standard
                                  input; an empty line is refused
  set password --clear            no password here: the one vxmail stored for
                                  the profile is used
  set header 1|2|3 TEXT           a header line of the trouble ticket
)";
constexpr const char* kModemHelp = R"(usage: vxcfg modem [PORT]
  Shows or sets the modem port of all pagers (TMBYALRT.CFG): COM1..COM4 or
  another port name that HKLM\SOFTWARE\Vaultrix\Platform\Ports maps.
)";

// Maps each command to its own usage text; enable and disable share one. main looks a command up
// here before it fills g_command, so a new command needs an entry for its errors to point to its
// own usage.
const vxtool::Cli kCli("vxcfg", kUsage,
                       {{"show", kShowHelp}, {"enable", kEnableHelp}, {"disable", kEnableHelp},
                        {"add", kAddHelp}, {"remove", kRemoveHelp}, {"set", kSetHelp},
                        {"modem", kModemHelp}});
// Stays empty until main has recognised the command, so Usage can also be called before that
// point.
std::string g_command;  // the subcommand whose usage a usage error points to

// The noreturn mark on these two wrappers lets functions that return a value, such as FindMethod
// and Choice, end in Usage without a return statement. Callers rely on it too: the code after a
// failed check assumes that the check held.
[[noreturn]] void Fail(const std::string& message) { kCli.Fail(message); }
[[noreturn]] void Usage(const std::string& message) { kCli.Usage(message, g_command); }

// Ties the word typed on the command line (name) to the heading that Show prints (title) and to
// the slot that indexes both the enabled flags and the recipient lists.
struct Method {
  const char* name;
  const char* title;
  int slot;
};
// The order of the rows is the order in which Show prints the methods. FindMethod searches the
// same table, so a row added here is accepted by enable and disable at once, while Show also needs
// a case for its slot.
constexpr Method kMethods[] = {
    {"broadcast", "Broadcast", kSlotBroadcast}, {"pager", "Pager", kSlotPager},
    {"email", "E-mail", kSlotEmail},            {"snmp", "SNMP", kSlotSnmp},
    {"ticket", "Trouble ticket", kSlotTicket},
};

// Compares without regard to case, so EMAIL and email are the same method. The reference points
// into the constant table and stays valid for the whole run.
const Method& FindMethod(const std::string& name) {
  for (const Method& m : kMethods) {
    if (strcasecmp(m.name, name.c_str()) == 0) return m;
  }
  Usage("unknown method '" + name + "' (broadcast, pager, email, snmp, ticket)");
}

// Counts bytes, and max itself still fits: with max 51 a text of 51 bytes passes and one of 52 is
// refused. It runs before the text is stored, so an overlong value is reported to the user.
void CheckLength(const std::string& what, const std::string& text, std::size_t max) {
  if (text.size() > max) {
    Usage(what + " is longer than " + std::to_string(max) + " characters");
  }
}

// Turns a number counted from 1 into an index from 0, or gives -1 when the text is no number from
// 1 to size. With size 3, "3" gives 2 and "4" gives -1. The caller decides whether -1 is an error;
// RemoveFrom then tries the text as a name.
int ParseIndex(const std::string& text, std::size_t size) {
  long long v = 0;
  if (!vxtool::ParseNumber(text, 1, static_cast<long long>(size), &v)) return -1;
  return static_cast<int>(v - 1);
}

// Options of the form --name VALUE after the positional arguments.
class Options {
 public:
  // Walks the arguments from index from onwards and sorts them into options with a value and plain
  // flags. An argument that matches neither list ends the program, so a misspelt option is never
  // ignored. When an option is repeated, the last value stays.
  Options(const std::vector<std::string>& args, std::size_t from,
          std::initializer_list<const char*> with_value, std::initializer_list<const char*> flags) {
    for (std::size_t i = from; i < args.size(); ++i) {
      const std::string& a = args[i];
      bool known = false;
      for (const char* name : with_value) {
        if (a == std::string("--") + name) {
          if (i + 1 >= args.size()) Usage(a + " needs a value");
          // The increment steps over the value, which is taken as it is even when it starts with
          // two dashes. The reference a still names the option itself, so the remaining
          // comparisons do not look at the value.
          values_[name] = args[++i];
          known = true;
        }
      }
      for (const char* name : flags) {
        if (a == std::string("--") + name) {
          values_[name] = "1";
          known = true;
        }
      }
      if (!known) Usage("unexpected argument '" + a + "'");
    }
  }
  bool has(const char* name) const { return values_.count(name) != 0; }
  // The default applies when the option is absent. An option given with an empty value returns
  // that empty value, so --baud "" reaches Choice and is refused there instead of becoming 9600.
  std::string get(const char* name, const std::string& def = "") const {
    auto it = values_.find(name);
    return it == values_.end() ? def : it->second;
  }

 private:
  std::map<std::string, std::string> values_;
};

// Returns the position of the value in the list, ignoring case, and callers store that position.
// The order of the choices is therefore part of the stored format: for the baud rates "9600" gives
// 4, and Show reads entry 4 of its own table back as 9600. Reordering one list without the other
// would show wrong settings.
int Choice(const std::string& what, const std::string& value,
           std::initializer_list<const char*> choices) {
  int i = 0;
  for (const char* c : choices) {
    if (strcasecmp(c, value.c_str()) == 0) return i;
    ++i;
  }
  std::string all;
  for (const char* c : choices) all += std::string(all.empty() ? "" : ", ") + c;
  Usage("invalid " + what + " '" + value + "' (" + all + ")");
}

// A delay is stored as a run of commas, one for each unit: 3 becomes ",,,". Show gets the number
// back from the length of the text.
std::string Commas(const std::string& what, const std::string& value) {
  long long n = 0;
  if (!vxtool::ParseNumber(value, 0, 12, &n)) Usage(what + " must be 0 to 12");
  return std::string(static_cast<std::size_t>(n), ',');
}

// Splits the text at the first colon into a network of 4 bytes and a node of 6 bytes. In
// 0000000A:00000000001F the network ends in the byte 0A and the node in 1F. Without a colon the
// node is empty and fails the length check.
void ParseIpx(const std::string& text, SnmpManager* m) {
  std::size_t colon = text.find(':');
  std::string net = text.substr(0, colon);
  std::string node = colon == std::string::npos ? "" : text.substr(colon + 1);
  auto hex = [&](const std::string& digits, std::uint8_t* out, std::size_t bytes) {
    // This must come before the loop, which reads two characters for each byte without looking at
    // the length again.
    if (digits.size() != 2 * bytes) Usage("invalid IPX address '" + text + "' (NETWORK:NODE, 8 and 12 hex digits)");
    for (std::size_t i = 0; i < bytes; ++i) {
      char pair[3] = {digits[2 * i], digits[2 * i + 1], 0};
      char* end = nullptr;
      long v = std::strtol(pair, &end, 16);
      // strtol stops at the first character it cannot use, so a pair such as "1G" leaves end on
      // the G and is refused. Without this test it would be stored as 1.
      if (*end) Usage("invalid IPX address '" + text + "'");
      out[i] = static_cast<std::uint8_t>(v);
    }
  };
  hex(net, m->ipx_network, 4);
  hex(node, m->ipx_node, 6);
}

std::string Hex(const std::uint8_t* p, std::size_t n) {
  std::string out;
  // Room for two digits and the terminating zero. The format pads, so the byte 10 becomes "0A" and
  // the output has the fixed width that ParseIpx expects back.
  char buf[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02X", p[i]);
    out += buf;
  }
  return out;
}

// Prints app as the user typed it but loads by file, since the two differ for DEFAULT. It changes
// nothing. The number before each entry is the INDEX that remove accepts, so both must count from
// 1 in the same order.
void Show(const std::string& app, const std::string& file, const ConfigStore& store) {
  AppConfig c;
  // A missing file is no error here: the first line of output says so, and the listing goes on
  // through all methods.
  LoadResult r = store.LoadAppConfig(file, &c);
  std::printf("Application %s (%s\\%s.CFG)%s\n", app.c_str(), store.home().c_str(), file.c_str(),
              r == LoadResult::kMissingFile ? ": no file, nothing enabled" : "");
  for (const Method& m : kMethods) {
    int n = c.ListSize(m.slot);
    std::printf("\n%s: %s, %d recipient%s\n", m.title, c.flags.enabled(m.slot) ? "enabled" : "disabled", n,
                n == 1 ? "" : "s");
    for (int i = 0; i < n; ++i) {
      switch (m.slot) {
        case kSlotBroadcast:
          std::printf("  %d  %s\n", i + 1, c.broadcast[i].name.Get().c_str());
          break;
        // The braces give the case its own scope; without them the later cases would jump past the
        // initialised locals, which C++ does not allow.
        case kSlotPager: {
          static const char* bauds[] = {"300", "1200", "2400", "4800", "9600"};
          static const char* parities[] = {"none", "even", "odd"};
          const PagerRecipient& p = c.pagers[i];
          // The indexes come from a stored file, so one outside the table prints "?" instead of
          // reading past the end of the array.
          auto pick = [](const char* const* names, int count, int index) {
            return index >= 0 && index < count ? names[index] : "?";
          };
          std::printf("  %d  %s  number %s  id %s  site %s  baud %s  data %s  parity %s  stop %s"
                      "  connect delay %zu  message delay %zu  owner %s\n",
                      i + 1, p.type == kPagerAlpha ? "alpha" : "numeric", p.number.Get().c_str(),
                      p.pager_id.Get().c_str(), p.site_id.Get().c_str(), pick(bauds, 5, p.baud_index),
                      p.data_bits_index == 1 ? "8" : "7", pick(parities, 3, p.parity_index),
                      p.stop_bits_index == 1 ? "2" : "1", p.connect_delay.Get().size(),
                      p.message_delay.Get().size(), p.owner.Get().c_str());
          break;
        }
        case kSlotEmail:
          std::printf("  %d  %s  %s\n", i + 1, c.email[i].recipient_class == kRecipientCc ? "CC" : "To",
                      c.email[i].name.Get().c_str());
          break;
        case kSlotSnmp: {
          const SnmpManager& s = c.snmp[i];
          // Starts as an empty string so that the printf below has something valid to print even
          // if inet_ntop fails.
          char ip[INET_ADDRSTRLEN] = "";
          inet_ntop(AF_INET, s.ipv4, ip, sizeof ip);
          std::string via;
          // Both bits set give "IP,IPX", one alone gives just its name, and an entry with neither
          // is printed as "none".
          if (s.transports & kSnmpOverIp) via += "IP";
          if (s.transports & kSnmpOverIpx) via += via.empty() ? "IPX" : ",IPX";
          std::printf("  %d  %s  ip %s  ipx %s:%s  via %s\n", i + 1, s.name.Get().c_str(), ip,
                      Hex(s.ipx_network, 4).c_str(), Hex(s.ipx_node, 6).c_str(),
                      via.empty() ? "none" : via.c_str());
          break;
        }
        case kSlotTicket: {
          const PrintQueueRecipient& q = c.print_queues[i];
          // Says whether a password is stored without printing it; the mail password below is
          // treated the same way.
          std::printf("  %d  %s  user %s  password %s\n", i + 1, q.queue.Get().c_str(),
                      q.user.Get().c_str(), q.password.empty() ? "(none)" : "(set)");
          break;
        }
      }
    }
    if (m.slot == kSlotEmail) {
      const EmailSettings& e = c.settings.email;
      std::printf("  profile %s  password %s  return receipt %s\n  subject %s\n", e.profile.Get().c_str(),
                  e.Password().empty() ? "(none)" : "(set)", e.return_receipt == 1 ? "on" : "off",
                  e.subject.Get().c_str());
      const EmailAttachments& a = c.settings.attachments;
      std::printf("  attachments: %d\n", a.used());
      for (int k = 0; k < a.used(); ++k) std::printf("    %d  %s\n", k + 1, a.path[k].Get().c_str());
    }
    if (m.slot == kSlotTicket) {
      for (int k = 0; k < 3; ++k) {
        std::printf("  header %d: %s\n", k + 1, c.settings.ticket.header[k].Get().c_str());
      }
    }
  }
  // The modem port does not belong to the application: it comes from the store's modem setup, so
  // show prints the same port for every NAME.
  std::string port;
  std::printf("\nModem port: %s\n", store.LoadModemSetup(&port) ? port.c_str() : "(none)");
}

// Appends one recipient or attachment to the configuration in memory. It neither enables the
// method nor looks for an equal entry, so adding the same name twice gives two entries. a[0] is
// the command, a[1] the kind, and the rest depends on the kind.
void Add(const std::vector<std::string>& a, AppConfig* c) {
  if (a.size() < 2) Usage("add needs a kind");
  const std::string& kind = a[1];
  if (kind == "attachment") {
    if (a.size() != 3) Usage("add attachment needs one PATH");
    EmailAttachments& at = c->settings.attachments;
    // The paths sit in a fixed array, and used() is the index of the next free place. Without this
    // check the eleventh path would be written past its end.
    if (at.used() >= EmailAttachments::kMax) Fail("ten attachments are configured already");
    CheckLength("the path", a[2], 255);
    at.path[at.used()].Set(a[2]);
    at.count = at.used() + 1;
    return;
  }
  // A pager is described by options alone, so it is exempt here. For the other kinds this check
  // makes a[2] valid in the branches below.
  if (a.size() < 3 && kind != "pager") Usage("add " + kind + " needs a name");
  if (kind == "broadcast") {
    if (a.size() != 3) Usage("add broadcast needs one NAME");
    CheckLength("the name", a[2], 51);
    BroadcastRecipient r;
    r.name.Set(a[2]);
    c->broadcast.push_back(r);
  } else if (kind == "pager") {
    // Options start at index 2, directly after the kind, while the other kinds start at 3 because
    // a name comes first.
    Options o(a, 2, {"number", "id", "type", "site", "baud", "data", "parity", "stop", "connect-delay",
                     "message-delay", "owner"}, {});
    if (!o.has("number") || !o.has("id")) Usage("add pager needs --number and --id");
    PagerRecipient p;
    CheckLength("the number", o.get("number"), 24);
    CheckLength("the pager ID", o.get("id"), 8);
    CheckLength("the site ID", o.get("site"), 4);
    CheckLength("the owner", o.get("owner"), 47);
    p.number.Set(o.get("number"));
    p.pager_id.Set(o.get("id"));
    p.site_id.Set(o.get("site"));
    p.owner.Set(o.get("owner"));
    // Each choice below names its default in get, so the two required options alone give a numeric
    // pager at 9600 baud with 8 data bits, no parity and 1 stop bit.
    p.type = static_cast<std::uint8_t>(Choice("type", o.get("type", "numeric"), {"numeric", "alpha"}));
    p.baud_index = Choice("baud rate", o.get("baud", "9600"), {"300", "1200", "2400", "4800", "9600"});
    p.data_bits_index = Choice("data bits", o.get("data", "8"), {"7", "8"});
    p.parity_index = Choice("parity", o.get("parity", "none"), {"none", "even", "odd"});
    p.stop_bits_index = Choice("stop bits", o.get("stop", "1"), {"1", "2"});
    p.connect_delay.Set(Commas("the connect delay", o.get("connect-delay", "0")));
    p.message_delay.Set(Commas("the message delay", o.get("message-delay", "0")));
    c->pagers.push_back(p);
  } else if (kind == "email") {
    Options o(a, 3, {}, {"cc"});
    CheckLength("the address", a[2], 51);
    EmailRecipient r;
    r.name.Set(a[2]);
    r.recipient_class = o.has("cc") ? kRecipientCc : kRecipientTo;
    // "To" entries come first, as the manager writes them.
    auto at = c->email.end();
    if (r.recipient_class == kRecipientTo) {
      // A new "To" entry goes in front of the first CC entry and behind the "To" entries already
      // there. Adding To C to the list To A, CC B gives A, C, B; a CC entry goes to the end.
      at = c->email.begin();
      while (at != c->email.end() && at->recipient_class != kRecipientCc) ++at;
    }
    c->email.insert(at, r);
  } else if (kind == "snmp") {
    Options o(a, 3, {"ip", "ipx"}, {});
    CheckLength("the manager name", a[2], 23);
    SnmpManager m;
    m.name.Set(a[2]);
    if (o.has("ip")) {
      // inet_pton returns 1 for a valid dotted address and 0 for other text, so the comparison
      // with 1 also refuses a text that is merely incomplete, such as 10.0.0.
      if (inet_pton(AF_INET, o.get("ip").c_str(), m.ipv4) != 1) Usage("invalid IP address '" + o.get("ip") + "'");
      m.transports |= kSnmpOverIp;
    }
    if (o.has("ipx")) {
      ParseIpx(o.get("ipx"), &m);
      m.transports |= kSnmpOverIpx;
    }
    // A manager needs at least one transport, and the bits are set only after the matching address
    // has been parsed. With both options given, both bits are set.
    if (!m.transports) Usage("add snmp needs --ip or --ipx");
    c->snmp.push_back(m);
  } else if (kind == "ticket") {
    Options o(a, 3, {"user"}, {"password-stdin"});
    CheckLength("the queue name", a[2], 107);
    CheckLength("the user name", o.get("user"), 48);
    PrintQueueRecipient q;
    q.queue.Set(a[2]);
    q.user.Set(o.get("user"));
    // Standard input is read only on request, so a queue without a password does not block waiting
    // for input. An empty line is accepted here, unlike in set password.
    if (o.has("password-stdin")) {
      std::string pw = vxtool::ReadSecret();
      CheckLength("the password", pw, 50);
      q.password.Set(pw);
    }
    c->print_queues.push_back(q);
  } else {
    Usage("unknown kind '" + kind + "' (broadcast, pager, email, snmp, ticket, attachment)");
  }
}

template <typename T, typename NameOf>
void RemoveFrom(const std::string& kind, std::vector<T>* list, const std::string& which,
                NameOf name_of) {
  // A number within the list counts as an index before any name is tried. With three pagers, "2"
  // removes the second entry even if another one has the ID 2; "7" is out of range and is looked
  // up as a name.
  int index = ParseIndex(which, list->size());
  if (index < 0) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      // Names match without regard to case, and the first match is taken, so of two equal entries
      // one remains.
      if (strcasecmp(name_of((*list)[i]).c_str(), which.c_str()) == 0) {
        index = static_cast<int>(i);
        break;
      }
    }
  }
  if (index < 0) Fail("no " + kind + " entry '" + which + "' in the configuration (vxcfg show lists them)");
  // Later entries move up by one. To remove entries 1 and 2, a caller has to remove 2 first, or
  // remove 1 twice.
  list->erase(list->begin() + index);
}

void Remove(const std::vector<std::string>& a, AppConfig* c) {
  if (a.size() != 3) Usage("remove needs a kind and an INDEX or NAME");
  const std::string& kind = a[1];
  const std::string& which = a[2];
  if (kind == "broadcast") {
    RemoveFrom(kind, &c->broadcast, which, [](const BroadcastRecipient& r) { return r.name.Get(); });
  } else if (kind == "pager") {
    // A pager has no name of its own, so its ID serves as the name here; the number to dial is not
    // searched.
    RemoveFrom(kind, &c->pagers, which, [](const PagerRecipient& r) { return r.pager_id.Get(); });
  } else if (kind == "email") {
    RemoveFrom(kind, &c->email, which, [](const EmailRecipient& r) { return r.name.Get(); });
  } else if (kind == "snmp") {
    RemoveFrom(kind, &c->snmp, which, [](const SnmpManager& r) { return r.name.Get(); });
  } else if (kind == "ticket") {
    RemoveFrom(kind, &c->print_queues, which, [](const PrintQueueRecipient& r) { return r.queue.Get(); });
  } else if (kind == "attachment") {
    EmailAttachments& at = c->settings.attachments;
    // Attachments are a fixed array, not a vector, so the used paths are copied into one to share
    // RemoveFrom and are written back afterwards.
    std::vector<std::string> paths;
    for (int i = 0; i < at.used(); ++i) paths.push_back(at.path[i].Get());
    RemoveFrom(kind, &paths, which, [](const std::string& p) { return p; });
    // Runs over all places, not just the used ones, so that the freed place at the end is emptied.
    // Removing 2 from a, b, c leaves a, c and an empty third place, with a count of 2.
    for (int i = 0; i < EmailAttachments::kMax; ++i) {
      at.path[i].Set(i < static_cast<int>(paths.size()) ? paths[i] : "");
    }
    at.count = static_cast<std::int32_t>(paths.size());
  } else {
    Usage("unknown kind '" + kind + "'");
  }
}

// Password and header are handled first because they take a different number of arguments; the
// settings after them share the check for exactly one value.
void Set(const std::vector<std::string>& a, AppConfig* c) {
  if (a.size() < 2) Usage("set needs a setting");
  const std::string& what = a[1];
  EmailSettings& e = c->settings.email;
  if (what == "password") {
    if (a.size() == 3 && a[2] == "--clear") {
      e.SetPassword("");
      return;
    }
    // Any other extra word is refused, so a password typed on the command line is not taken.
    if (a.size() != 2) Usage("set password reads the password from standard input");
    std::string pw = vxtool::ReadSecret();
    // An empty line may come from an empty pipe or a slip of the hand, so it is not allowed to
    // wipe the stored password; clearing needs the explicit option.
    if (pw.empty()) Fail("no password given; the stored one stays (set password --clear empties it)");
    CheckLength("the password", pw, 47);
    e.SetPassword(pw);
    return;
  }
  if (what == "header") {
    if (a.size() != 4) Usage("set header needs a line number and its text");
    int line = ParseIndex(a[2], 3);
    if (line < 0) Usage("the header line must be 1, 2 or 3");
    CheckLength("the header line", a[3], 72);
    c->settings.ticket.header[line].Set(a[3]);
    return;
  }
  if (a.size() != 3) Usage("set " + what + " needs one value");
  const std::string& value = a[2];
  if (what == "subject") {
    CheckLength("the subject", value, 254);
    e.subject.Set(value);
  } else if (what == "receipt") {
    // The order off, on makes the stored value 0 or 1, and Show tests for 1.
    e.return_receipt = Choice("receipt", value, {"off", "on"});
  } else if (what == "profile") {
    CheckLength("the profile name", value, 48);
    e.profile.Set(value);
    vxmapi::MailProfile known;
    // An unknown profile gives only a warning on standard error. The name is still saved and the
    // command succeeds, so the profile may be created later.
    if (!vxmapi::MailSettings(plat::Root::FromEnvironment()).FindProfile(value, &known)) {
      std::fprintf(stderr,
                   "vxcfg: warning: the mail library has no profile %s; mail sent with it fails"
                   " until \"vxmail profile add %s ...\" creates it\n",
                   value.c_str(), value.c_str());
    }
  } else {
    Usage("unknown setting '" + what + "' (subject, receipt, profile, password, header)");
  }
}

// The manager lists the alerting applications by the "*.ALT" files of the
// CONTROL directory: an application configured here gets its file, empty,
// readable by everyone (it says only that the application exists).
void RegisterApplication(const plat::Platform& platform, const Settings& settings, std::string application) {
  // Works on a copy, since the argument is passed by value. The cast matters because toupper is
  // undefined for negative values, which a plain char may hold for bytes above 127.
  for (char& c : application) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string control =
      settings.ReadString(kPathSubkey, kControlValue, DefaultsFor(Program::kService).control, kDirBufferSize);
  // The configuration has already been saved when this function runs, which is why each message
  // here says so first. Repeating the command once the cause is gone completes the registration.
  if (control.empty()) {
    Fail("the configuration was written, but the application is not registered for the manager: the registry "
         "value CONTROL of " + std::string(kSettingsRoot) + "\\" + kPathSubkey + " is not set; run the install step first");
  }
  const std::string dir = platform.Native(control);
  const std::string path = platform.Native(control + "\\" + application + ".ALT");
  // Tested before the directory check, so an application already registered costs nothing more and
  // its file is not opened.
  if (plat::PathExists(path)) return;  // found case-insensitively: registered already
  if (!plat::IsDirectory(dir)) {
    Fail("the configuration was written, but the application is not registered for the manager: the directory " +
         control + " (" + dir + ") does not exist; run the install step first");
  }
  plat::File alt;
  const plat::Status s = plat::File::Open(path, plat::kReadWrite, plat::kShareReadWrite, plat::Disposition::kOpenAlways,
                                          &alt, 0644);
  if (s != plat::kSuccess) {
    Fail("the configuration was written, but the application is not registered for the manager: cannot create " +
         path + ": " + vxtool::Reason(s));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  std::string app = "DEFAULT";
  // The option is recognised only in front of the command. It is erased together with its value,
  // so from here on a[0] is the command for every handler.
  if (a.size() >= 2 && a[0] == "--app") {
    app = a[1];
    a.erase(a.begin(), a.begin() + 2);
  }
  // Help comes before the checks of command and name, so it is answered whatever NAME was given.
  if (kCli.Help(a)) return 0;
  if (a.empty()) Usage("missing command");
  // Compares the addresses of the two texts, not their contents: a word that gets the same text as
  // an empty command has no usage of its own, and g_command stays empty.
  if (kCli.HelpOf(a[0]).data() != kCli.HelpOf("").data()) g_command = a[0];
  const std::string file = strcasecmp(app.c_str(), "DEFAULT") == 0 ? kDefaultApplication : app;
  // The name becomes part of file names below, so it has to pass before the store uses it.
  if (!ConfigStore::IsSafeApplicationName(file)) {
    Usage("invalid application name '" + app + "': at most 8 characters, no path separators");
  }

  const plat::Platform& platform = plat::Platform::Default();
  Settings settings(platform.registry());
  const std::string home = settings.ReadString(kPathSubkey, kHomeValue,
                                               DefaultsFor(Program::kService).home, kDirBufferSize);
  ConfigStore store(platform, home);
  const std::string& command = a[0];

  if (command == "show") {
    if (a.size() != 1) Usage("show takes no arguments");
    Show(app, file, store);
    return 0;
  }
  if (command == "modem") {
    if (a.size() == 1) {
      std::string port;
      std::printf("%s\n", store.LoadModemSetup(&port) ? port.c_str() : "(none)");
      return 0;
    }
    if (a.size() != 2 || a[1].empty()) Usage("modem takes one port name");
    CheckLength("the port name", a[1], 255);
    // Reads the whole setup first and replaces just the port, so the other modem settings are
    // written back as they were.
    ModemSetup m = store.ReadModemSetup();
    m.port.Set(a[1]);
    if (plat::Status s = store.SaveModemSetup(m); s != plat::kSuccess) {
      Fail("cannot write " + store.NativePath(kModemFileName) + ": " + vxtool::Reason(s));
    }
    return 0;
  }

  AppConfig config;
  if (store.LoadAppConfig(file, &config) == LoadResult::kNoMemory) {
    // Saving over it would lose whatever the file holds.
    Fail("cannot load " + store.NativePath(file + ".CFG") + ": the file is too large or memory ran out");
  }
  if (command == "enable" || command == "disable") {
    if (a.size() < 2) Usage(command + " needs a method");
    for (std::size_t i = 1; i < a.size(); ++i) {
      // The flags change in memory only. With several methods, one unknown name among them ends
      // the program before the save, so none of them is changed.
      config.flags.bytes[FindMethod(a[i]).slot] = command == "enable" ? 1 : 0;
    }
  } else if (command == "add") {
    Add(a, &config);
  } else if (command == "remove") {
    Remove(a, &config);
  } else if (command == "set") {
    Set(a, &config);
  } else {
    Usage("unknown command '" + command + "'");
  }
  for (int slot : kListSlots) {
    if (config.ListSize(slot) > 32767) Fail("too many recipients");
  }
  // Checked separately to tell the user about the missing home directory instead of a plain write
  // error.
  if (!plat::IsDirectory(store.NativePath(""))) {
    Fail("the home directory " + home + " (" + store.NativePath("") + ") does not exist; run the install step first");
  }
  if (plat::Status s = store.SaveAppConfig(file, config); s != plat::kSuccess) {
    Fail("cannot write " + store.NativePath(file + ".CFG") + ": " + vxtool::Reason(s));
  }
  // Comes after the save, so the manager does not list an application whose configuration could
  // not be written.
  if (file != kDefaultApplication) RegisterApplication(platform, settings, file);
  return 0;
}
