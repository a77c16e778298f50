// vxreg: query, add and delete registry keys and values, like reg.exe.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plat/platform.h"
#include "plat/registry.h"

namespace {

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

int Fail(const std::string& message) {
  std::fprintf(stderr, "vxreg: %s\n", message.c_str());
  return 1;
}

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

std::string FormatData(std::uint32_t type, const std::string& data) {
  char buf[32];
  switch (type) {
    case plat::REG_SZ:
    case plat::REG_EXPAND_SZ: return std::string(data.c_str());
    case plat::REG_DWORD: {
      std::uint32_t v = 0;
      for (std::size_t i = 0; i < 4 && i < data.size(); ++i) {
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
      }
      std::snprintf(buf, sizeof buf, "0x%x", v);
      return buf;
    }
    case plat::REG_MULTI_SZ: {
      std::string out;
      for (char c : data) out += c ? std::string(1, c) : "\\0";
      while (out.size() >= 4 && out.compare(out.size() - 4, 4, "\\0\\0") == 0) out.resize(out.size() - 4);
      return out;
    }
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
      unsigned long long v = std::strtoull(text.c_str(), &end, 0);
      if (text.empty() || *end || errno || v > 0xFFFFFFFFull || text[0] == '-') {
        *error = "invalid REG_DWORD data '" + text + "'";
        return false;
      }
      out->assign(4, '\0');
      for (int i = 0; i < 4; ++i) (*out)[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
      return true;
    }
    case plat::REG_MULTI_SZ: {
      out->clear();
      for (std::size_t i = 0; i < text.size(); ++i) {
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
      if (text.size() % 2) {
        *error = "REG_BINARY data needs an even number of hex digits";
        return false;
      }
      out->clear();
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

struct Args {
  std::string command, key;
  bool has_value = false;  // /v or /ve given
  std::string value;
  bool all_values = false, recurse = false;
  std::string type = "REG_SZ";
  bool has_data = false;
  std::string data;
};

bool IsFlag(const std::string& arg, const char* name) {
  return (arg[0] == '/' || arg[0] == '-') && strcasecmp(arg.c_str() + 1, name) == 0;
}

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
  if (a.empty()) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  for (const std::string& s : a) {
    if (s == "--help" || s == "-h" || s == "/?") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (a.size() < 2) return Fail("missing KEY (see vxreg --help)");
  Args args;
  args.command = a[0];
  args.key = a[1];
  for (std::size_t i = 2; i < a.size(); ++i) {
    const std::string& s = a[i];
    // The option's value, or null when the option ends the line.
    auto next = [&]() -> const std::string* { return i + 1 < a.size() ? &a[++i] : nullptr; };
    if (IsFlag(s, "v")) {
      const std::string* v = next();
      if (!v) return Fail("/v needs a value name");
      args.has_value = true;
      args.value = *v;
    } else if (IsFlag(s, "ve")) {
      args.has_value = true;
      args.value.clear();
    } else if (IsFlag(s, "va")) {
      args.all_values = true;
    } else if (IsFlag(s, "t")) {
      const std::string* v = next();
      if (!v) return Fail("/t needs a type");
      args.type = *v;
    } else if (IsFlag(s, "d")) {
      const std::string* v = next();
      if (!v) return Fail("/d needs data");
      args.has_data = true;
      args.data = *v;
    } else if (IsFlag(s, "s")) {
      args.recurse = true;
    } else if (IsFlag(s, "f")) {
      // never prompts anyway
    } else {
      return Fail("unknown option '" + s + "' (see vxreg --help)");
    }
  }

  plat::Hive hive;
  std::string subkey;
  if (!plat::ParseKeyPath(args.key, &hive, &subkey)) {
    return Fail("invalid key '" + args.key + "': it must start with HKLM or HKCU");
  }
  const std::string hive_name = hive == plat::Hive::kLocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
  const plat::Registry& reg = plat::Platform::Default().registry();

  if (args.command == "query") {
    plat::RegKey key;
    if (reg.OpenKey(hive, subkey, plat::KEY_READ, &key) != plat::kSuccess) {
      return Fail("ERROR: The system was unable to find the specified registry key or value.");
    }
    if (args.has_value) {
      std::uint32_t type = 0, size = 0;
      if (key.QueryValue(args.value, &type, nullptr, &size) != plat::kSuccess) {
        return Fail("ERROR: The system was unable to find the specified registry key or value.");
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
    if (!ParseType(args.type, &type)) return Fail("unknown type '" + args.type + "'");
    plat::RegKey key;
    plat::Status s = reg.CreateKey(hive, subkey, "", plat::REG_OPTION_NON_VOLATILE,
                                   plat::KEY_ALL_ACCESS, &key);
    if (s != plat::kSuccess) return Fail("cannot create key (error " + std::to_string(s) + ")");
    if (!args.has_value && !args.has_data) {
      std::printf("The operation completed successfully.\n");
      return 0;
    }
    std::string bytes, error;
    if (!EncodeData(type, args.has_data ? args.data : (type == plat::REG_DWORD ? "0" : ""), &bytes, &error)) {
      return Fail(error);
    }
    s = key.SetValue(args.value, type, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (s != plat::kSuccess) return Fail("cannot set the value (error " + std::to_string(s) + ")");
    std::printf("The operation completed successfully.\n");
    return 0;
  }

  if (args.command == "delete") {
    if (args.has_value || args.all_values) {
      plat::RegKey key;
      if (reg.OpenKey(hive, subkey, plat::KEY_ALL_ACCESS, &key) != plat::kSuccess) {
        return Fail("ERROR: The system was unable to find the specified registry key or value.");
      }
      if (args.all_values) {
        std::vector<plat::RegKey::ValueInfo> values;
        key.EnumValues(&values);
        for (const auto& v : values) key.DeleteValue(v.name);
      } else if (key.DeleteValue(args.value) != plat::kSuccess) {
        return Fail("ERROR: The system was unable to find the specified registry key or value.");
      }
      std::printf("The operation completed successfully.\n");
      return 0;
    }
    std::size_t sep = subkey.rfind('\\');
    std::string parent = sep == std::string::npos ? "" : subkey.substr(0, sep);
    std::string leaf = sep == std::string::npos ? subkey : subkey.substr(sep + 1);
    if (leaf.empty()) return Fail("refusing to delete a whole hive");
    plat::RegKey key;
    if (reg.OpenKey(hive, parent, plat::KEY_ALL_ACCESS, &key) != plat::kSuccess ||
        key.DeleteTree(leaf) != plat::kSuccess) {
      return Fail("ERROR: The system was unable to find the specified registry key or value.");
    }
    std::printf("The operation completed successfully.\n");
    return 0;
  }
  return Fail("unknown command '" + args.command + "' (see vxreg --help)");
}
