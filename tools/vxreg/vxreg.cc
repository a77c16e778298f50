// vxreg: query, add and delete registry keys and values, like reg.exe.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plat/platform.h"
#include "plat/registry.h"
#include "tool_support.h"

namespace {

// The three command texts repeat parts of kUsage, so a changed option has to be edited in both.
constexpr const char* kQueryHelp = R"(usage: vxreg query KEY [/v NAME | /ve] [/s]
        Lists the values of KEY (and its subkeys with /s), or one value.
)";
constexpr const char* kAddHelp = R"(usage: vxreg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]
        Creates KEY and sets a value. TYPE is REG_SZ (default), REG_EXPAND_SZ,
        REG_DWORD (decimal or 0x hex), REG_MULTI_SZ (parts separated by \0)
        or REG_BINARY (hex digits).
)";
constexpr const char* kDeleteHelp = R"(usage: vxreg delete KEY [/v NAME | /ve | /va] [/f]
        Deletes KEY with its subkeys, one value, or all values (/va).
)";
constexpr const char* kUsage = R"(usage: vxreg COMMAND KEY [options]

Edits the Vaultrix registry under $VAULTRIX_ROOT/registry.
KEY is HKLM\path or HKCU\path (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER).

  vxreg query  KEY [/v NAME | /ve] [/s]
        Lists the values of KEY (and its subkeys with /s), or one value.
  vxreg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]
        Creates KEY and sets a value. TYPE is REG_SZ (default), REG_EXPAND_SZ,
        REG_DWORD (decimal or 0x hex), REG_MULTI_SZ (parts separated by \0)
        or REG_BINARY (hex digits).
  vxreg delete KEY [/v NAME | /ve | /va] [/f]
        Deletes KEY with its subkeys, one value, or all values (/va).

Options may also be written with a dash (-v, -t, -d). /f is accepted and
changes nothing: vxreg never asks for confirmation.
)";

const vxtool::Cli kCli("vxreg", kUsage,
                       {{"query", kQueryHelp}, {"add", kAddHelp}, {"delete", kDeleteHelp}});

int Fail(const std::string& message) { return kCli.Fail(message); }
// Without a command the error refers to the general usage; main passes the command once it is
// known.
int Usage(const std::string& message, const std::string& command = "") {
  return kCli.Usage(message, command);
}

// What reg.exe says when a key or value is missing, naming which.
int NotFound(const std::string& key, const std::string* value = nullptr) {
  // The value is named as it was typed, except that the empty name, the key's default value, is
  // shown as "(Default)".
  return Fail("ERROR: The system was unable to find the specified registry key or value: " +
              (value == nullptr ? key : key + " /v " + (value->empty() ? "(Default)" : *value)));
}

// Gives the printed name of a type. ParseType compares against these same strings, so a name has
// to be changed just here. Types without a case are shown as REG_NONE.
const char* TypeName(std::uint32_t type) {
  switch (type) {
    case plat::REG_SZ: return "REG_SZ";
    case plat::REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case plat::REG_BINARY: return "REG_BINARY";
    case plat::REG_DWORD: return "REG_DWORD";
    case plat::REG_MULTI_SZ: return "REG_MULTI_SZ";
    default: return "REG_NONE";
  }
}

// Finds the type whose TypeName matches, ignoring case, so "reg_dword" works. A new type has to be
// added to this list as well as to TypeName. On failure *type is left unset.
bool ParseType(const std::string& name, std::uint32_t* type) {
  for (std::uint32_t t : {plat::REG_SZ, plat::REG_EXPAND_SZ, plat::REG_BINARY, plat::REG_DWORD,
                          plat::REG_MULTI_SZ}) {
    if (strcasecmp(name.c_str(), TypeName(t)) == 0) {
      *type = t;
      return true;
    }
  }
  return false;
}

// Turns stored bytes into the text that "query" prints, the reverse of EncodeData for the types
// that "add" can write.
std::string FormatData(std::uint32_t type, const std::string& data) {
  char buf[32];
  switch (type) {
    case plat::REG_SZ:
    // Going through c_str() cuts the text at its first zero byte, which drops the stored
    // terminator.
    case plat::REG_EXPAND_SZ: return std::string(data.c_str());
    case plat::REG_DWORD: {
      std::uint32_t v = 0;
      // The lowest byte is stored first: 10 27 00 00 gives 0x2710. Data shorter than 4 bytes is
      // read as if the missing high bytes were zero, and bytes past the fourth are ignored.
      for (std::size_t i = 0; i < 4 && i < data.size(); ++i) {
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
      }
      std::snprintf(buf, sizeof buf, "0x%x", v);
      return buf;
    }
    case plat::REG_MULTI_SZ: {
      std::string out;
      // Each zero byte becomes the two characters \0, the separator that "add" accepts. The loop
      // below then removes the end marks in pairs: the bytes of "a", 0, "b", 0, 0 first give
      // a\0b\0\0 and finally a\0b.
      for (char c : data) out += c ? std::string(1, c) : "\\0";
      while (out.size() >= 4 && out.compare(out.size() - 4, 4, "\\0\\0") == 0) out.resize(out.size() - 4);
      return out;
    }
    // REG_BINARY and types without a case are shown as two upper-case hex digits for each byte.
    default: {
      std::string out;
      for (unsigned char c : data) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        out += buf;
      }
      return out;
    }
  }
}

// Turns the /d text into the stored bytes of `type`; false with a message.
bool EncodeData(std::uint32_t type, const std::string& text, std::string* out, std::string* error) {
  switch (type) {
    case plat::REG_DWORD: {
      errno = 0;
      char* end = nullptr;
      // Base 0 lets strtoull recognise the 0x prefix. errno is cleared beforehand because the
      // function sets it on overflow but does not reset it on success.
      unsigned long long v = std::strtoull(text.c_str(), &end, 0);
      // `end` must have reached the terminator, so "12x" is refused. A leading minus is tested
      // separately because strtoull accepts it and wraps the number around, and the limit keeps
      // the value within 32 bits.
      if (text.empty() || *end || errno || v > 0xFFFFFFFFull || text[0] == '-') {
        *error = "invalid REG_DWORD data '" + text + "'";
        return false;
      }
      out->assign(4, '\0');
      // Writes the lowest byte first, the order FormatData reads: 0x2710 becomes 10 27 00 00.
      for (int i = 0; i < 4; ++i) (*out)[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
      return true;
    }
    case plat::REG_MULTI_SZ: {
      out->clear();
      for (std::size_t i = 0; i < text.size(); ++i) {
        // Looks for the two typed characters backslash and 0, not for a zero byte. The ++i skips
        // the second of them. For a\0b the result is "a", 0, "b", followed by the two zero bytes
        // added after the loop: one ends the last part, the other the list.
        if (text.compare(i, 2, "\\0") == 0) {
          *out += '\0';
          ++i;
        } else {
          *out += text[i];
        }
      }
      *out += std::string(2, '\0');
      return true;
    }
    case plat::REG_BINARY: {
      // Tested first so that text[i + 1] in the loop below is within the text.
      if (text.size() % 2) {
        *error = "REG_BINARY data needs an even number of hex digits";
        return false;
      }
      out->clear();
      // Each pair of digits becomes one byte, so "4A6F" gives the two bytes 4A and 6F. Empty text
      // passes and gives an empty value.
      for (std::size_t i = 0; i < text.size(); i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        char* end = nullptr;
        long v = std::strtol(pair, &end, 16);
        if (*end) {
          *error = "invalid hex digits '" + std::string(pair) + "'";
          return false;
        }
        *out += static_cast<char>(v);
      }
      return true;
    }
    default:
      *out = text;
      *out += '\0';
      return true;
  }
}

// The options as typed, before the key is parsed or the type checked. has_value and has_data keep
// an option that was given with an empty text apart from one that was left out.
struct Args {
  std::string command, key;
  bool has_value = false;  // /v or /ve given
  std::string value;
  bool all_values = false, recurse = false;
  std::string type = "REG_SZ";
  bool has_data = false;
  std::string data;
};

// Accepts both spellings and ignores case, so /v, -v and /V are the same. An empty argument is no
// flag: its first character reads as the terminator.
bool IsFlag(const std::string& arg, const char* name) {
  return (arg[0] == '/' || arg[0] == '-') && strcasecmp(arg.c_str() + 1, name) == 0;
}

// Prints the key's path and values, then its subkeys: with `recurse` each is printed in full by a
// further call, otherwise just its path is shown. The name of a subkey's RegKey is its path within
// the hive, which is why the hive alone is put before it.
void PrintKey(const plat::RegKey& key, const std::string& hive, bool recurse) {
  std::printf("%s%s%s\n", hive.c_str(), key.name().empty() ? "" : "\\", key.name().c_str());
  std::vector<plat::RegKey::ValueInfo> values;
  key.EnumValues(&values);
  for (const auto& v : values) {
    std::printf("    %s    %s    %s\n", v.name.empty() ? "(Default)" : v.name.c_str(),
                TypeName(v.type), FormatData(v.type, v.data).c_str());
  }
  std::printf("\n");
  std::vector<std::string> subkeys;
  key.EnumSubKeys(&subkeys);
  for (const std::string& sub : subkeys) {
    plat::RegKey child;
    // A subkey that cannot be opened is left out, and the listing goes on with the next one.
    if (key.OpenSubKey(sub, plat::KEY_READ, &child) != plat::kSuccess) continue;
    if (recurse) {
      PrintKey(child, hive, true);
    } else {
      std::printf("%s\\%s\n", hive.c_str(), child.name().c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  // Translated before kCli.Help looks at the words, so the Windows form /? is served like --help.
  for (std::string& s : a) {
    if (s == "/?") s = "--help";
  }
  if (kCli.Help(a)) return 0;
  if (a.empty()) return Usage("missing command");
  // Tested before the missing KEY, so that the next message can point to the usage of a command
  // that is known to exist.
  if (a[0] != "query" && a[0] != "add" && a[0] != "delete") return Usage("unknown command '" + a[0] + "'");
  if (a.size() < 2) return Usage("missing KEY", a[0]);
  Args args;
  args.command = a[0];
  args.key = a[1];
  for (std::size_t i = 2; i < a.size(); ++i) {
    const std::string& s = a[i];
    // The option's value, or null when the option ends the line.
    auto next = [&]() -> const std::string* { return i + 1 < a.size() ? &a[++i] : nullptr; };
    if (IsFlag(s, "v")) {
      const std::string* v = next();
      if (!v) return Usage("/v needs a value name", args.command);
      args.has_value = true;
      args.value = *v;
    } else if (IsFlag(s, "ve")) {
      args.has_value = true;
      // The default value is the one with an empty name, so a name from an earlier /v has to be
      // cleared.
      args.value.clear();
    } else if (IsFlag(s, "va")) {
      args.all_values = true;
    } else if (IsFlag(s, "t")) {
      const std::string* v = next();
      if (!v) return Usage("/t needs a type", args.command);
      args.type = *v;
    } else if (IsFlag(s, "d")) {
      const std::string* v = next();
      if (!v) return Usage("/d needs data", args.command);
      args.has_data = true;
      args.data = *v;
    } else if (IsFlag(s, "s")) {
      args.recurse = true;
    } else if (IsFlag(s, "f")) {
      // never prompts anyway
    } else {
      return Usage("unknown option '" + s + "'", args.command);
    }
  }

  plat::Hive hive;
  std::string subkey;
  if (!plat::ParseKeyPath(args.key, &hive, &subkey)) {
    return Usage("invalid key '" + args.key + "': it must start with HKLM or HKCU", args.command);
  }
  // Output uses the long hive name, whichever form the key was typed in.
  const std::string hive_name = hive == plat::Hive::kLocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
  const plat::Registry& reg = plat::Platform::Default().registry();

  if (args.command == "query") {
    plat::RegKey key;
    if (reg.OpenKey(hive, subkey, plat::KEY_READ, &key) != plat::kSuccess) return NotFound(args.key);
    if (args.has_value) {
      std::uint32_t type = 0, size = 0;
      // Called without a buffer first to learn the size, then again with a buffer of that size.
      // This first call is also the one that detects a missing value.
      if (key.QueryValue(args.value, &type, nullptr, &size) != plat::kSuccess) {
        return NotFound(args.key, &args.value);
      }
      std::string data(size, '\0');
      key.QueryValue(args.value, &type, data.data(), &size);
      std::printf("%s%s%s\n    %s    %s    %s\n", hive_name.c_str(), key.name().empty() ? "" : "\\",
                  key.name().c_str(), args.value.empty() ? "(Default)" : args.value.c_str(),
                  TypeName(type), FormatData(type, data).c_str());
      return 0;
    }
    PrintKey(key, hive_name, args.recurse);
    return 0;
  }

  if (args.command == "add") {
    std::uint32_t type;
    // Checked before CreateKey, so an unknown type does not leave a new key behind.
    if (!ParseType(args.type, &type)) return Usage("unknown type '" + args.type + "'", "add");
    plat::RegKey key;
    plat::Status s = reg.CreateKey(hive, subkey, "", plat::REG_OPTION_NON_VOLATILE,
                                   plat::KEY_ALL_ACCESS, &key);
    if (s != plat::kSuccess) return Fail("cannot create key " + args.key + ": " + vxtool::Reason(s));
    // With neither a value name nor data, creating the key was the whole task. With /d alone the
    // code goes on and sets the value with the empty name, the default one.
    if (!args.has_value && !args.has_data) {
      std::printf("The operation completed successfully.\n");
      return 0;
    }
    std::string bytes, error;
    // Without /d a REG_DWORD becomes 0, because EncodeData refuses empty text for it. The other
    // types accept the empty text.
    if (!EncodeData(type, args.has_data ? args.data : (type == plat::REG_DWORD ? "0" : ""), &bytes, &error)) {
      return Usage(error, "add");
    }
    s = key.SetValue(args.value, type, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (s != plat::kSuccess) return Fail("cannot set " + args.key + " /v " + args.value + ": " + vxtool::Reason(s));
    std::printf("The operation completed successfully.\n");
    return 0;
  }

  if (args.command == "delete") {
    if (args.has_value || args.all_values) {
      plat::RegKey key;
      if (reg.OpenKey(hive, subkey, plat::KEY_ALL_ACCESS, &key) != plat::kSuccess) return NotFound(args.key);
      // /va comes before a named value, so it decides when both are given.
      if (args.all_values) {
        std::vector<plat::RegKey::ValueInfo> values;
        key.EnumValues(&values);
        // The names were collected before the first deletion, so removing values does not disturb
        // the enumeration.
        for (const auto& v : values) key.DeleteValue(v.name);
      } else if (key.DeleteValue(args.value) != plat::kSuccess) {
        return NotFound(args.key, &args.value);
      }
      std::printf("The operation completed successfully.\n");
      return 0;
    }
    // A key is deleted through its parent, so the path is split at the last backslash:
    // Software\A\B gives the parent Software\A and the leaf B. A key directly below the hive, such
    // as Software, gets the empty parent, which is the hive's root.
    std::size_t sep = subkey.rfind('\\');
    std::string parent = sep == std::string::npos ? "" : subkey.substr(0, sep);
    std::string leaf = sep == std::string::npos ? subkey : subkey.substr(sep + 1);
    // A key given as a bare hive has no leaf. Stopping here keeps DeleteTree from being called
    // with an empty name on the root.
    if (leaf.empty()) return Usage("refusing to delete a whole hive", "delete");
    plat::RegKey key;
    // DeleteTree runs just when the parent was opened; a failure of either step is reported for
    // the key as typed.
    if (reg.OpenKey(hive, parent, plat::KEY_ALL_ACCESS, &key) != plat::kSuccess ||
        key.DeleteTree(leaf) != plat::kSuccess) {
      return NotFound(args.key);
    }
    std::printf("The operation completed successfully.\n");
    return 0;
  }
  // A command that passes the test at the top but has no branch of its own ends here instead of
  // succeeding silently.
  return Usage("unknown command '" + args.command + "'");
}
