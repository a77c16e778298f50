#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "basekit.h"

namespace {

// The local environment: "NAME=VALUE" strings, upper-cased, in an array that
// grows by one slot at a time; a null slot is free. It lives as long as the
// process.
struct LocalEnv {
  std::mutex mu;
  char** entries = nullptr;
  uint16_t count = 0;
};

LocalEnv& Env() {
  static LocalEnv* env = new LocalEnv;
  return *env;
}

constexpr std::size_t kNameLimit = 127;

// True when `entry` holds the name of the first `len` bytes of `name`.
bool NameMatches(const char* entry, const char* name, std::size_t len, bool value_less_too) {
  if (std::strncmp(entry, name, len) != 0) return false;
  return entry[len] == '=' || (value_less_too && entry[len] == '\0');
}

}  // namespace

extern "C" {

const char* rm_getLocalEnv(const char* name) {
  if (!name) return nullptr;
  char upper[kNameLimit + 1];
  std::size_t len = 0;
  for (; name[len] && len < kNameLimit; ++len)
    upper[len] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[len])));
  upper[len] = '\0';
  LocalEnv& env = Env();
  std::lock_guard<std::mutex> lock(env.mu);
  for (uint16_t i = 0; i < env.count; ++i) {
    const char* entry = env.entries[i];
    if (entry && NameMatches(entry, upper, len, false)) return entry + len + 1;
  }
  return nullptr;
}

const char* rm_getenv(const char* name) {
  if (!name) return nullptr;
  if (const char* local = rm_getLocalEnv(name)) return local;
  return std::getenv(name);
}

void rm_putLocalEnv(const char* text) {
  if (!text) return;
  char* copy = rm_Strdup(text, 0);
  if (!copy) return;
  for (char* p = copy; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  const char* eq = std::strchr(copy, '=');
  std::size_t name_len = eq ? static_cast<std::size_t>(eq - copy) : std::strlen(copy);

  LocalEnv& env = Env();
  std::lock_guard<std::mutex> lock(env.mu);
  int free_slot = -1;
  for (uint16_t i = 0; i < env.count; ++i) {
    char* entry = env.entries[i];
    if (!entry) {
      if (free_slot < 0) free_slot = i;
      continue;
    }
    if (NameMatches(entry, copy, name_len, true)) {
      rm_freeMemory(entry, 0);
      env.entries[i] = copy;
      return;
    }
  }
  if (free_slot >= 0) {
    env.entries[free_slot] = copy;
    return;
  }
  if (env.count == UINT16_MAX) {  // the count is 16 bits wide
    rm_freeMemory(copy, 0);
    return;
  }
  auto** grown = static_cast<char**>(
      rm_extendMemory(env.entries, static_cast<uint32_t>((env.count + 1) * sizeof(char*)), 0));
  if (!grown) {
    rm_freeMemory(copy, 0);
    return;
  }
  env.entries = grown;
  env.entries[env.count++] = copy;
}

}  // extern "C"
