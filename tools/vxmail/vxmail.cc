// vxmail: sets up the mail library's profiles, stored credentials and
// address book from the command line, so a server without the manager can
// be configured to send alert mail.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "mail_settings.h"
#include "plat/root.h"
#include "tool_support.h"

namespace {

using vxmapi::MailProfile;
using vxmapi::MailSettings;
using vxmapi::TlsMode;

// General usage text, handed to kCli. A new subcommand needs an entry here, a help text in kCli's
// table and a branch in Run.
constexpr const char* kUsage = R"(usage: vxmail COMMAND [ARGS]

Sets up the mail profiles, stored credentials and address book of the
Simple MAPI library (libvxmapi.so) that the alert service sends mail with.

  show                              profiles, the default profile and the
                                    address book (passwords are never shown)
  profile add NAME --url URL --sender ADDRESS [--user LOGIN]
              [--tls none|try|required] [--ca-file PATH] [--timeout SECONDS]
                                    URL: smtp://host[:port][/ehlo-name] or
                                    smtps://...; --user makes it log in (AUTH)
  profile remove NAME               also forgets its password
  default NAME | --none             the profile of the shared session
  password NAME [--file PATH]       stores the profile's password, read from
                                    standard input (or the file's first line);
                                    only its owner can read the stored copy
  forget NAME                       removes the stored password
  address add DISPLAYNAME ADDRESS   an address-book entry
  address remove DISPLAYNAME

Passwords are never taken from the command line and never printed.
)";

// Each per-command text opens with "usage: vxmail" and the command's words; the tests compare that
// beginning for several commands.
constexpr const char* kProfileAddHelp = R"(usage: vxmail profile add NAME --url URL --sender ADDRESS [--user LOGIN]
                        [--tls none|try|required] [--ca-file PATH] [--timeout SECONDS]
  Creates or changes profile NAME. URL: smtp://host[:port][/ehlo-name] or
  smtps://...; --user makes it log in (AUTH) with the password that
  "vxmail password NAME" stores or the alert configuration holds.
)";
constexpr const char* kProfileRemoveHelp = R"(usage: vxmail profile remove NAME
  Removes profile NAME and forgets its password.
)";
constexpr const char* kDefaultHelp = R"(usage: vxmail default NAME | --none
  The profile of the shared session: when it has a stored password, the
  alert service sends with it, whatever profile its configuration names.
)";
constexpr const char* kPasswordHelp = R"(usage: vxmail password NAME [--file PATH]
  Stores the profile's password, read from standard input (or the file's
  first line); an empty line is refused. Only its owner can read the copy.
)";
constexpr const char* kForgetHelp = R"(usage: vxmail forget NAME
  Removes the stored password of profile NAME.
)";
constexpr const char* kAddressAddHelp = R"(usage: vxmail address add DISPLAYNAME ADDRESS
  An address-book entry: alert recipients may be given by DISPLAYNAME.
)";
constexpr const char* kAddressRemoveHelp = R"(usage: vxmail address remove DISPLAYNAME
)";
constexpr const char* kShowHelp = R"(usage: vxmail show
  Profiles, the default profile and the address book (passwords are never
  shown).
)";

// The keys are the full command words separated by one space. Run builds g_command in the same
// form, so a usage error in "profile add" can be matched to kProfileAddHelp.
const vxtool::Cli kCli("vxmail", kUsage,
                       {{"show", kShowHelp}, {"profile add", kProfileAddHelp},
                        {"profile remove", kProfileRemoveHelp}, {"default", kDefaultHelp},
                        {"password", kPasswordHelp}, {"forget", kForgetHelp},
                        {"address add", kAddressAddHelp}, {"address remove", kAddressRemoveHelp}});
// Stays empty until Run has seen a first word, so "missing command" is reported without a
// subcommand.
std::string g_command;  // the subcommand whose usage a usage error points to

// Neither this nor Usage returns. Callers rely on that: they go on to use looked-up profiles and
// argument indexes without an else branch.
[[noreturn]] void Fail(const std::string& message) { kCli.Fail(message); }
[[noreturn]] void Usage(const std::string& message) { kCli.Usage(message, g_command); }

// Ends the program unless the status is success. With `what` as "address A" and a refused address,
// the message reads "address A: invalid value".
void Check(plat::Status st, const std::string& what) {
  if (st != plat::kSuccess) Fail(what + ": " + vxtool::Reason(st));
}

// Options after the positional arguments: --name VALUE pairs.
struct Options {
  std::vector<std::pair<std::string, std::string>> values;
  // The first match wins, so "--user a --user b" yields a. The pointer refers into `values` and
  // holds only while the Options object lives unchanged; null means the option was not given.
  const std::string* Find(const std::string& name) const {
    for (const auto& v : values) {
      if (v.first == name) return &v.second;
    }
    return nullptr;
  }
};

// Reads args from index `from`, the first word after the positional ones, and accepts only the
// names in `allowed`. For "password Ops --file pw.txt", `from` is 2 and the result is the single
// pair --file, pw.txt.
Options ParseOptions(const std::vector<std::string>& args, std::size_t from,
                     const std::vector<std::string>& allowed) {
  Options o;
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool known = false;
    // The whole word must match, so "--url=x" is not taken as --url.
    for (const std::string& name : allowed) known = known || a == name;
    // A stray word may be a password typed where it does not belong: it is
    // not repeated back.
    if (a.rfind("--", 0) != 0) Usage("unexpected argument (passwords are read from standard input)");
    if (!known) Usage("unknown option " + a);
    if (i + 1 >= args.size()) Usage(a + " needs a value");
    // The increment steps over the value, so the loop next looks at the word after it. The value
    // is taken as it stands, even if it begins with dashes.
    o.values.push_back({a, args[++i]});
  }
  return o;
}

// Takes one line from the file named by --file, or else from standard input. An unreadable file
// ends the program here; an empty result is returned for the caller to refuse.
std::string ReadPassword(const Options& o) {
  if (const std::string* file = o.Find("--file")) {
    std::ifstream in(*file);
    if (!in) Fail("cannot read " + *file);
    return vxtool::ReadLine(in);
  }
  return vxtool::ReadSecret();
}

// Gives the same words that --tls accepts in Run, so what show prints can be typed back. A new
// mode has to be added in both places.
const char* TlsName(TlsMode mode) {
  switch (mode) {
    case TlsMode::kNone: return "none";
    case TlsMode::kTry: return "try";
    case TlsMode::kRequired: return "required";
  }
  // Reached only by a value outside the named modes; it also gives every path a return value.
  return "none";
}

// Asks the store only whether credentials exist and never loads them, so no password is in memory
// while this prints.
void Show(const MailSettings& s) {
  std::string def = s.DefaultProfile();
  std::printf("Default profile: %s\n", def.empty() ? "(none)" : def.c_str());
  std::printf("Profiles:\n");
  for (const MailProfile& p : s.Profiles()) {
    std::printf("  %s\n    url: %s\n    sender: %s\n    tls: %s\n    login: %s\n", p.name.c_str(),
                p.smtp_url.c_str(), p.sender.c_str(), TlsName(p.tls),
                p.needs_login() ? p.user_name.c_str() : "(none)");
    if (!p.ca_file.empty()) std::printf("    ca file: %s\n", p.ca_file.c_str());
    std::printf("    timeout: %u s\n    password: %s\n", p.timeout_seconds,
                s.HasCredentials(p.name) ? "stored" : "not stored");
  }
  std::printf("Address book:\n");
  for (const auto& e : s.AddressBook()) {
    std::printf("  %s <%s>\n", e.display_name.c_str(), e.address.c_str());
  }
}

// `n` counts the command words too: "address add" needs 4, the two words plus name and address.
// Calling this first is what makes the later args[n - 1] valid.
void NeedArgs(const std::vector<std::string>& args, std::size_t n, const char*) {
  if (args.size() < n) Usage("missing arguments");
}

int Run(const std::vector<std::string>& args) {
  // Help comes before all other checks, so "password --help" prints its text instead of taking
  // --help as a profile name.
  if (kCli.Help(args, 2)) return 0;
  if (args.empty()) Usage("missing command");
  g_command = args[0];
  // These two commands have a second word. For "profile add X", g_command becomes "profile add";
  // for "default X" it stays "default".
  if (args.size() >= 2 && (args[0] == "profile" || args[0] == "address")) {
    g_command += " " + args[1];
  }
  MailSettings s(plat::Root::FromEnvironment());
  const std::string& cmd = args[0];
  // Branches that read args[1] as a subcommand test the size first, so a lone "profile" falls
  // through to the unknown-command error.
  if (cmd == "show") {
    Show(s);
  } else if (cmd == "profile" && args.size() >= 2 && args[1] == "add") {
    NeedArgs(args, 3, "profile add NAME --url URL --sender ADDRESS [options]");
    Options o = ParseOptions(args, 3, {"--url", "--sender", "--user", "--tls", "--ca-file",
                                       "--timeout"});
    MailProfile p;
    MailProfile existing;
    // Starting from the stored profile means that "profile add Ops --timeout 30" changes the
    // timeout alone and needs no --url or --sender.
    if (s.FindProfile(args[2], &existing)) p = existing;  // a change keeps the rest
    // Set after the copy, so the spelling typed now replaces the one from the stored profile.
    p.name = args[2];
    if (auto* v = o.Find("--url")) p.smtp_url = *v;
    if (auto* v = o.Find("--sender")) p.sender = *v;
    if (auto* v = o.Find("--user")) p.user_name = *v;
    if (auto* v = o.Find("--ca-file")) p.ca_file = *v;
    if (auto* v = o.Find("--tls")) {
      if (*v == "none") p.tls = TlsMode::kNone;
      else if (*v == "try") p.tls = TlsMode::kTry;
      else if (*v == "required") p.tls = TlsMode::kRequired;
      else Usage("--tls must be none, try or required");
    }
    if (auto* v = o.Find("--timeout")) {
      long long t = 0;
      // The range check comes before the narrowing cast, so the value always fits in 32 bits.
      if (!vxtool::ParseNumber(*v, 1, 3600, &t)) Usage("--timeout must be 1 to 3600");
      p.timeout_seconds = static_cast<std::uint32_t>(t);
    }
    // These checks run on the merged profile, so values kept from the stored one satisfy them.
    // Emptiness is tested first, so that a missing option is reported as required and not as
    // malformed.
    if (p.smtp_url.empty()) Usage("--url is required");
    if (p.sender.empty()) Usage("--sender is required");
    if (!MailSettings::IsValidSmtpUrl(p.smtp_url)) Usage("--url must be smtp://HOST... or smtps://HOST...");
    if (!MailSettings::IsValidAddress(p.sender)) Usage("--sender must be an address user@domain");
    Check(s.SaveProfile(p), "profile " + args[2]);
  } else if (cmd == "profile" && args.size() >= 2 && args[1] == "remove") {
    NeedArgs(args, 3, "profile remove NAME");
    MailProfile p;
    // The lookup ignores case, as "OPS" finds "Ops". From here on p.name, the stored spelling, is
    // used in place of the typed one.
    if (!s.FindProfile(args[2], &p)) Fail("profile " + args[2] + ": not found");
    Check(s.RemoveProfile(p.name), "profile " + args[2]);
    // An exact comparison is enough, because the default command also saves the stored spelling.
    if (s.DefaultProfile() == p.name) s.SetDefaultProfile("");
  } else if (cmd == "default") {
    NeedArgs(args, 2, "default NAME | --none");
    if (args[1] == "--none") {
      Check(s.SetDefaultProfile(""), "default");
    } else {
      MailProfile p;
      // Only an existing profile can become the default, and p.name is saved so that "default ops"
      // records "Ops".
      if (!s.FindProfile(args[1], &p)) Fail("profile " + args[1] + ": not found");
      Check(s.SetDefaultProfile(p.name), "default");
    }
  } else if (cmd == "password") {
    NeedArgs(args, 2, "password NAME [--file PATH]");
    Options o = ParseOptions(args, 2, {"--file"});
    MailProfile p;
    // Looked up before the password is read, so a mistyped name fails without asking for a secret.
    if (!s.FindProfile(args[1], &p)) Fail("profile " + args[1] + ": not found");
    std::string password = ReadPassword(o);
    // Stops before StoreCredentials, which is why an empty line leaves an earlier password in
    // place.
    if (password.empty()) Fail("no password given for profile " + p.name + "; the stored one stays");
    // The status is held back until the buffer has been overwritten: Check may end the program,
    // and calling it first would skip that step on failure.
    plat::Status st = s.StoreCredentials(p.name, password);
    std::fill(password.begin(), password.end(), '\0');
    Check(st, "password of " + p.name);
  } else if (cmd == "forget") {
    NeedArgs(args, 2, "forget NAME");
    MailProfile p;
    if (!s.FindProfile(args[1], &p)) Fail("profile " + args[1] + ": not found");
    // Forgetting a password that was never stored is reported as a failure, not passed over as
    // already done.
    if (!s.HasCredentials(p.name)) Fail("profile " + p.name + ": no stored password");
    Check(s.RemoveCredentials(p.name), "password of " + p.name);
  } else if (cmd == "address" && args.size() >= 2 && args[1] == "add") {
    NeedArgs(args, 4, "address add DISPLAYNAME ADDRESS");
    if (args.size() > 4) Usage("too many arguments (quote a display name with spaces)");
    Check(s.SaveAddress({args[2], args[3]}), "address " + args[2]);
  } else if (cmd == "address" && args.size() >= 2 && args[1] == "remove") {
    NeedArgs(args, 3, "address remove DISPLAYNAME");
    vxmapi::AddressBookEntry e;
    // Fetches the entry for its stored spelling, so "night operator" removes "Night Operator".
    if (!s.FindAddress(args[2], &e)) Fail("address " + args[2] + ": not found");
    Check(s.RemoveAddress(e.display_name), "address " + args[2]);
  } else {
    Usage("unknown command " + cmd);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Drops the program name, so args[0] in Run is the command.
  std::vector<std::string> args(argv + 1, argv + argc);
  return Run(args);
}
