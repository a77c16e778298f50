// Helpers the command-line tools share, so each parses numbers, reads
// secrets, reports errors and answers --help the same way.
#pragma once

#include <initializer_list>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "plat/error.h"
#include "plat/platform.h"
#include "plat/root.h"

namespace vxtool {

// Exit codes of every tool.
inline constexpr int kExitFailure = 1;  // understood, and it failed
inline constexpr int kExitUsage = 2;    // not understood: see --help

// One subcommand and its help, which starts with "usage: TOOL NAME ...".
struct Subcommand {
  std::string_view name;
  std::string_view help;
};

// A tool's name and help texts, and its way of ending with an error:
// "TOOL: message" on standard error.
class Cli {
 public:
  // `overview` starts with "usage: TOOL ..." and names every subcommand.
  Cli(std::string_view tool, std::string_view overview,
      std::initializer_list<Subcommand> subcommands = {});

  // True, with the help printed on standard output, when `args` holds
  // --help or -h: the help of the subcommand args[0] names (its first
  // `words` words), else the overview.
  bool Help(const std::vector<std::string>& args, std::size_t words = 1) const;
  // The help of subcommand `name`, the overview when there is none.
  std::string_view HelpOf(std::string_view name) const;

  // Ends the program with kExitFailure.
  [[noreturn]] int Fail(const std::string& message) const;
  // Ends the program with kExitUsage, saying where the usage is told (the
  // help of `subcommand` when given).
  [[noreturn]] int Usage(const std::string& message, std::string_view subcommand = {}) const;

  std::string_view tool() const { return tool_; }

 private:
  std::string_view tool_, overview_;
  std::vector<Subcommand> subcommands_;
};

// What a platform result means, in words that fit after "OBJECT: ":
// "not found", "access denied", "already exists", ...; for the rest
// "error N" and the system's text for N when it has one.
std::string Reason(plat::Status status);

// What to do about a database client status an administrator often meets
// (the server not running or gone, logins refused because the engine is
// paused or logins are disabled, an unknown user, a wrong password), as a
// sentence to put after the status's text; "" for the others.
std::string DatabaseAdvice(int status);

// A login setting of this root's catalog client: the REG_SZ `name`
// ("ServerName", "UserName") of HKLM\SOFTWARE\Tamberly\Vaultrix\CurrentVersion\Database,
// `fallback` when it is unset or empty.
std::string CatalogLoginSetting(const plat::Platform& platform, const char* name, const char* fallback);

// The catalog client's password file, <root>/catclient/password.
std::string CatalogPasswordPath(const plat::Root& root);
// Why the catalog client would pass over its password file (and log in with
// the default password): not a regular file, not this user's, or open to
// others; the sentence names the file and what helps. "" when the file is
// missing or fit.
std::string CatalogPasswordProblem(const plat::Root& root);
// A catalog login's failure: the status's text and number, then what helps.
std::string CatalogLoginFailure(int status, const std::string& status_text, const plat::Root& root);

// True, with *out set, when all of `text` is one whole number in
// [low, high]. `base` as for strtoll: 10 by default, 0 also takes 0x hex
// and leading-0 octal.
bool ParseNumber(std::string_view text, long long low, long long high, long long* out,
                 int base = 10);

// The first line of `in`, without its line end ("\n" or "\r\n"); "" at the
// end of the input.
std::string ReadLine(std::istream& in);

// A secret from the first line of standard input. At a terminal it asks
// "Password: " on standard error and does not echo what is typed.
std::string ReadSecret();

}  // namespace vxtool
