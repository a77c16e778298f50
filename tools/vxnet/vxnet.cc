// vxnet: lists and edits the network map (providers, domains, machines and
// print queues) that the programs browse, send messages to and print on.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "plat/netconn.h"
#include "plat/netmap.h"
#include "plat/platform.h"
#include "plat/printer.h"
#include "plat/registry.h"
#include "tool_support.h"

namespace {

constexpr const char* kUsage = R"(usage: vxnet COMMAND [arguments] [--provider NAME]

Edits the network map kept in the registry of $VAULTRIX_ROOT under
HKLM\SOFTWARE\Vaultrix\Platform\Network. Names match ignoring case.
--provider defaults to "Microsoft Windows Network".

  vxnet list
        Shows every provider, domain, machine (with its address) and print
        queue (with its target).
  vxnet provider add|remove NAME
  vxnet domain add|remove DOMAIN
  vxnet machine add DOMAIN MACHINE [ADDRESS]
        ADDRESS is a host name or IP address; empty: the machine's own name.
  vxnet machine remove DOMAIN MACHINE
  vxnet queue add \\MACHINE\QUEUE [TARGET]
        TARGET is an ipp:// or ipps:// URI or an absolute spool directory;
        empty: the spool directory $VAULTRIX_ROOT/spool/MACHINE/QUEUE.
        The machine must be in the map already.
  vxnet queue remove \\MACHINE\QUEUE
  vxnet resolve \\MACHINE\QUEUE
        Prints where the queue's jobs go.
  vxnet connect \\MACHINE\QUEUE [--user USER]
        Checks that the queue accepts USER and the password read from the
        first line of standard input, as the alert service connects.
)";

// Each command's own help text repeats its part of kUsage, so a change to a command's arguments
// has to be made in both places.
constexpr const char* kListHelp = R"(usage: vxnet list [--provider NAME]
        Shows every provider, domain, machine (with its address) and print
        queue, with the target its jobs go to; says so when the map is empty.
)";
constexpr const char* kProviderHelp = R"(usage: vxnet provider add|remove NAME
)";
constexpr const char* kDomainHelp = R"(usage: vxnet domain add|remove DOMAIN [--provider NAME]
)";
constexpr const char* kMachineHelp = R"(usage: vxnet machine add DOMAIN MACHINE [ADDRESS] [--provider NAME]
       vxnet machine remove DOMAIN MACHINE [--provider NAME]
        ADDRESS is a host name or IP address; empty: the machine's own name.
        Pop-ups to \\MACHINE or DOMAIN* connect to these addresses.
)";
constexpr const char* kQueueHelp = R"(usage: vxnet queue add \\MACHINE\QUEUE [TARGET]
       vxnet queue remove \\MACHINE\QUEUE
        TARGET is an ipp:// or ipps:// URI or an absolute spool directory;
        empty: the spool directory $VAULTRIX_ROOT/spool/MACHINE/QUEUE.
        The machine must be in the map already.
)";
constexpr const char* kResolveHelp = R"(usage: vxnet resolve \\MACHINE\QUEUE
        Prints where the queue's jobs go.
)";
constexpr const char* kConnectHelp = R"(usage: vxnet connect \\MACHINE\QUEUE [--user USER]
        Checks that the queue accepts USER and the password read from the
        first line of standard input, as the alert service connects.
)";

// Pairs each command word with its help text. main also uses this table to tell whether a word is
// a command, so a new command needs an entry here as well as a branch in main.
const vxtool::Cli kCli("vxnet", kUsage,
                       {{"list", kListHelp}, {"provider", kProviderHelp}, {"domain", kDomainHelp},
                        {"machine", kMachineHelp}, {"queue", kQueueHelp},
                        {"resolve", kResolveHelp}, {"connect", kConnectHelp}});
std::string g_command;  // the subcommand whose usage a usage error points to

int Fail(const std::string& message) { return kCli.Fail(message); }
// Adds g_command to each usage error. It is empty until main has recognised the command word, so
// errors found while the options are read name no command.
int Usage(const std::string& message) { return kCli.Usage(message, g_command); }

// "cannot remove machine X: not found".
int FailStatus(const std::string& what, plat::Status status) {
  // The caller gives the action without "cannot", and vxtool::Reason turns the status into the
  // text after the colon.
  return Fail("cannot " + what + ": " + vxtool::Reason(status));
}

// One registry key component: no separators, and nothing that names a
// directory other than its own.
bool ValidName(std::string_view name) {
  // A name is joined into a registry path with backslashes, so "A\B" would reach two levels down
  // instead of one. "." and ".." are refused whole, while a name that merely contains dots, such
  // as "host.lan", passes.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/") == std::string_view::npos;
}

bool ValidTarget(std::string_view target) {
  // The empty test has to come first, because target[0] of an empty string_view is undefined.
  return target.empty() || target.starts_with("ipp://") || target.starts_with("ipps://") ||
         target[0] == '/';
}

// Builds a key path below the network map's root: {"P", "D"} gives the root followed by \P\D, and
// an empty list gives the root itself. The parts are joined unchecked, so callers pass them
// through ValidName first.
std::string MapKey(std::initializer_list<std::string_view> parts) {
  std::string key(plat::kNetworkMapKey);
  for (std::string_view p : parts) {
    key += '\\';
    key += p;
  }
  return key;
}

// Creates a key for a provider or a domain. The opened key goes out of scope on return, as the
// callers need just the status.
plat::Status CreateMapKey(const plat::Registry& registry, const std::string& key) {
  plat::RegKey out;
  return registry.CreateKey(plat::Hive::kLocalMachine, key, "", plat::REG_OPTION_NON_VOLATILE,
                            plat::KEY_ALL_ACCESS, &out);
}

// Opens the parent and deletes `name` below it, because DeleteTree takes the name of a child and
// not a full path. If the parent cannot be opened, that status is returned and nothing is deleted.
plat::Status RemoveMapKey(const plat::Registry& registry, const std::string& parent,
                          std::string_view name) {
  plat::RegKey key;
  plat::Status s =
      registry.OpenKey(plat::Hive::kLocalMachine, parent, plat::KEY_ALL_ACCESS, &key);
  if (s != plat::kSuccess) return s;
  return key.DeleteTree(name);
}

// Walks the map from provider to domain to machine to queue, indenting two more spaces at each
// level. A queue's line also shows the outcome of resolving it, so the listing reflects where jobs
// would go and not just what is stored.
void List(const plat::Platform& platform, const plat::NetworkMap& map) {
  if (map.Providers().empty()) {
    std::printf("The network map is empty: add machines with \"vxnet machine add DOMAIN MACHINE"
                " [ADDRESS]\".\n");
    return;
  }
  for (const std::string& provider : map.Providers()) {
    std::printf("%s\n", provider.c_str());
    for (const std::string& domain : map.Domains(provider)) {
      std::printf("  %s\n", domain.c_str());
      for (const plat::NetMachine& machine : map.Machines(provider, domain)) {
        // The two spaces before the address are printed just when there is one, so a machine
        // without an address leaves no trailing blanks.
        std::printf("    %s%s%s\n", machine.name.c_str(), machine.address.empty() ? "" : "  ",
                    machine.address.c_str());
        for (const plat::NetQueue& queue : map.Queues(machine)) {
          const std::string unc = "\\\\" + machine.name + "\\" + queue.name;
          plat::PrintTarget target;
          // This text stays when the queue cannot be resolved. One bad queue therefore shows up in
          // its own line and does not end the listing.
          std::string where = "does not resolve";
          if (plat::ResolvePrintQueue(platform, unc, &target)) {
            where = (target.kind == plat::PrintTarget::Kind::kIpp ? "ipp " : "spool ") + target.location;
          }
          std::printf("      %s  -> %s\n", unc.c_str(), where.c_str());
        }
      }
    }
  }
}

// The machine and queue of "\\MACHINE\QUEUE", the machine as the map has it.
bool FindQueueMachine(const plat::NetworkMap& map, const std::string& unc,
                      plat::NetMachine* machine, std::string* queue, std::string* error) {
  std::string server;
  // The tests run in this order because `server` and `queue` are usable after SplitUnc has
  // succeeded. The last one refuses a third component by searching from the first character of the
  // queue: in \\PRT\LASER the server has 3 characters, so the search starts at 2 + 3 + 1 = 6, the
  // "L". \\PRT\LASER\X has another backslash after that and fails.
  if (!plat::SplitUnc(unc, &server, queue) || !ValidName(*queue) ||
      unc.find('\\', 2 + server.size() + 1) != std::string::npos) {
    *error = "a queue is named \\\\MACHINE\\QUEUE, not " + unc;
    return false;
  }
  // The lookup goes by machine name alone, so --provider has no influence on the queue commands.
  if (!map.FindMachine(server, machine)) {
    *error = "no machine " + server + " in the network map; add it first";
    return false;
  }
  return true;
}

}  // namespace

// Sorts the command line into options and positional words, then tries one branch per command. A
// branch returns when it has done its work; a wrong verb or number of words makes it fall through
// to the usage error at the end.
int main(int argc, char** argv) {
  std::vector<std::string> args;
  std::string provider(plat::kDefaultProvider);
  std::string user;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Help words are kept among the positional words for kCli.Help below. Without this test
    // "--help" would be refused as an unknown option.
    if (a == "--help" || a == "-h") {
      args.push_back(a);
      continue;
    }
    if (a == "--provider" || a == "--user") {
      // The value is the next word whatever it looks like, so the word has to exist before ++i
      // steps onto it.
      if (i + 1 >= argc) return Usage(a + " needs a value");
      (a == "--provider" ? provider : user) = argv[++i];
      continue;
    }
    // Options are accepted anywhere on the line, before or after the command. The size test lets a
    // bare "--" through as a positional word.
    if (a.size() > 2 && a.starts_with("--")) return Usage("unknown option " + a);
    args.push_back(a);
  }
  if (kCli.Help(args)) return 0;
  if (args.empty()) return Usage("missing command");
  // Compares addresses, not texts: HelpOf("") shows which text is returned for a word without help
  // of its own, and any other address means that args[0] is a known command.
  if (kCli.HelpOf(args[0]).data() != kCli.HelpOf("").data()) g_command = args[0];
  // Checked once here for all commands, since the provider becomes a key component in several
  // branches below.
  if (!ValidName(provider)) return Usage("invalid provider name: " + provider);

  plat::Platform& platform = plat::Platform::Default();
  const plat::Registry& registry = platform.registry();
  plat::NetworkMap map(registry);
  const std::string& command = args[0];
  // Holds the second word whatever the command is. For "resolve" and "connect" that word is the
  // queue, and those branches read args[1] instead.
  const std::string verb = args.size() > 1 ? args[1] : "";
  // Both limits count the command word itself: "machine add DOMAIN MACHINE" is 4 words, and 5 with
  // an address.
  auto need = [&](std::size_t min, std::size_t max) {
    return args.size() >= min && args.size() <= max;
  };

  if (command == "list" && need(1, 1)) {
    List(platform, map);
    return 0;
  }
  if (command == "provider" && need(3, 3)) {
    const std::string& name = args[2];
    if (!ValidName(name)) return Usage("invalid provider name: " + name);
    if (verb == "add") {
      plat::Status s = CreateMapKey(registry, MapKey({name}));
      return s == plat::kSuccess ? 0 : FailStatus("add provider " + name, s);
    }
    if (verb == "remove") {
      // A provider sits directly below the map's root, so the parent is MapKey with no parts.
      plat::Status s = RemoveMapKey(registry, MapKey({}), name);
      return s == plat::kSuccess ? 0 : FailStatus("remove provider " + name, s);
    }
  }
  if (command == "domain" && need(3, 3)) {
    const std::string& name = args[2];
    if (!ValidName(name)) return Usage("invalid domain name: " + name);
    if (verb == "add") {
      plat::Status s = CreateMapKey(registry, MapKey({provider, name}));
      return s == plat::kSuccess ? 0 : FailStatus("add domain " + name, s);
    }
    if (verb == "remove") {
      plat::Status s = RemoveMapKey(registry, MapKey({provider}), name);
      return s == plat::kSuccess ? 0 : FailStatus("remove domain " + name, s);
    }
  }
  if (command == "machine" && verb == "add" && need(4, 5)) {
    // A missing address is stored as the empty string, which the usage text defines as the
    // machine's own name.
    plat::NetMachine machine{provider, args[2], args[3], args.size() > 4 ? args[4] : ""};
    if (!ValidName(machine.domain) || !ValidName(machine.name)) {
      return Usage("invalid domain or machine name");
    }
    plat::Status s = map.SetMachine(machine);
    return s == plat::kSuccess ? 0 : FailStatus("add machine " + machine.name, s);
  }
  if (command == "machine" && verb == "remove" && need(4, 4)) {
    if (!ValidName(args[2]) || !ValidName(args[3])) return Usage("invalid domain or machine name");
    plat::Status s = map.RemoveMachine(provider, args[2], args[3]);
    return s == plat::kSuccess ? 0 : FailStatus("remove machine " + args[3] + " of domain " + args[2], s);
  }
  // The upper limit depends on the verb: "add" may have a fourth word, the target, while "remove"
  // takes exactly three.
  if (command == "queue" && (verb == "add" || verb == "remove") && need(3, verb == "add" ? 4 : 3)) {
    plat::NetMachine machine;
    std::string queue, error;
    // A name that is malformed or whose machine is not in the map stops both verbs here, before
    // anything is changed.
    if (!FindQueueMachine(map, args[2], &machine, &queue, &error)) return Fail(error);
    if (verb == "remove") {
      plat::Status s = map.RemoveQueue(machine, queue);
      return s == plat::kSuccess ? 0 : FailStatus("remove queue " + args[2], s);
    }
    std::string target = args.size() > 3 ? args[3] : "";
    if (!ValidTarget(target)) {
      return Usage("a target is an ipp:// or ipps:// URI or an absolute directory, not " + target);
    }
    plat::Status s = map.SetQueue(machine, queue, target);
    return s == plat::kSuccess ? 0 : FailStatus("add queue " + args[2], s);
  }
  if (command == "resolve" && need(2, 2)) {
    plat::PrintTarget target;
    if (!plat::ResolvePrintQueue(platform, args[1], &target)) {
      return Fail("the network map does not resolve " + args[1]);
    }
    std::printf("%s %s\n", target.kind == plat::PrintTarget::Kind::kIpp ? "ipp" : "spool",
                target.location.c_str());
    return 0;
  }
  if (command == "connect" && need(2, 2)) {
    // Read after the word count has been checked, so an incomplete command does not wait for
    // input.
    std::string password = vxtool::ReadSecret();
    // Just the resource type and the queue's name are filled in; the two other strings stay empty.
    plat::NetResource resource{plat::RESOURCETYPE_PRINT, "", args[1], ""};
    plat::Status s =
        plat::WNetAddConnection2A(platform, resource, password.c_str(), user.c_str(), 0);
    if (s != plat::kSuccess) return FailStatus("connect to " + args[1], s);
    // The connection was made to test the user and password, so it is dropped again at once. The
    // result of dropping it does not affect the outcome.
    plat::WNetCancelConnectionA(args[1], true);
    std::printf("connected to %s\n", args[1].c_str());
    return 0;
  }
  // Reached by an unknown command, an unknown verb and a wrong number of words alike.
  return Usage("unknown or incomplete command");
}
