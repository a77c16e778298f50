// The object store: small named values of the backup product in vxobject,
// kept in the string dictionary's records. An object's text is its key text
// "%TTTTname%" followed by the value; the head record carries the hash of
// the key text alone, so every value of one name shares a hash.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "catclient.h"
#include "context.h"
#include "engine_turn.h"
#include "recstub.h"

namespace {

constexpr std::int16_t kHeadRecord = 10000;
constexpr std::int16_t kContinuationRecord = 10001;
constexpr std::int32_t kHashKey = 2;
constexpr std::int16_t kSet = 20000;
constexpr std::size_t kHashBytes = 4;
constexpr std::size_t kHeadChars = 40;
constexpr std::size_t kContinuationChars = 44;
// Longest key text, and longest object text read back, and stored.
constexpr std::size_t kKeyTextMax = 255;
constexpr std::size_t kReadTextMax = 255;
constexpr std::size_t kObjectTextMax = 511;
constexpr std::uint32_t kSuspendedPollMs = 1000;

struct KeyText {
  char text[kKeyTextMax + 1];
  std::size_t length;
  std::uint32_t hash;
};

// The key text, cut at 255 characters for long names (reads and writes cut
// it alike, so a stored object is always found again).
KeyText MakeKey(std::uint16_t type, const char* name) {
  KeyText key{};
  std::snprintf(key.text, sizeof key.text, "%%%04hX%s%%", type, name);
  key.length = std::strlen(key.text);
  key.hash = CalcHashValue(key.text, static_cast<uint16_t>(key.length));
  return key;
}

// The current head's text starts as the key's (as far as the head holds it).
bool HeadMatches(const KeyText& key, std::uint32_t db) {
  char head[kHashBytes + kHeadChars];
  if (d_recread(kHeadRecord, head, db) != 0) return false;
  return std::memcmp(head + kHashBytes, key.text, std::min(key.length, kHeadChars)) == 0;
}

// The current head's object text, its first 255 characters at most.
std::vector<char> ReadObjectText(std::uint32_t db) {
  std::vector<char> text(kReadTextMax + 1, '\0');
  char head[kHashBytes + kHeadChars];
  if (d_recread(kHeadRecord, head, db) != 0) return text;
  std::memcpy(text.data(), head + kHashBytes, kHeadChars);
  std::size_t used = kHeadChars;
  if (d_setor(kSet, db) != 0) return text;
  char piece[kContinuationChars];
  for (std::int16_t st = d_findfm(kSet, db); st == 0 && used < kReadTextMax; st = d_findnm(kSet, db)) {
    if (d_recread(kContinuationRecord, piece, db) != 0) break;
    std::size_t n = std::min(kContinuationChars, kReadTextMax - used);
    std::memcpy(text.data() + used, piece, n);
    used += n;
  }
  return text;
}

// Moves to the next head of the key's hash: 0 and true while there is one,
// else false with the status that ended the walk (0 for another hash).
bool NextHead(const KeyText& key, std::uint32_t db, std::int16_t* status) {
  *status = d_keynext(kHashKey, db);
  if (*status != 0) return false;
  std::uint32_t next = 0;
  *status = d_keyread(kHashKey, &next, db);
  if (*status != 0) return false;
  return next == key.hash;
}

// Deletes every stored object of the key, continuations first.
void DeleteObject(const KeyText& key, std::uint32_t db) {
  std::vector<std::uint32_t> heads;
  std::uint32_t hash = key.hash;
  std::int16_t status = d_keyfind(kHashKey, &hash, db);
  for (bool more = status == 0; more; more = NextHead(key, db, &status)) {
    std::uint32_t address = 0;
    if (HeadMatches(key, db) && d_crget(&address, db) == 0) heads.push_back(address);
  }
  for (std::uint32_t address : heads) {
    if (d_crset(&address, db) != 0) continue;
    if (d_setor(kSet, db) == 0) {
      d_cslock(kSet, "w", db);
      while (d_findfm(kSet, db) == 0) {
        d_crlock("w", db);
        if (d_disdel(db) != 0) break;
      }
      d_csfree(kSet, db);
    }
    if (d_crset(&address, db) != 0) continue;
    d_crlock("w", db);
    d_disdel(db);
  }
}

// Stores `text` (the object text) as a head and its continuations.
std::int16_t CreateObject(const KeyText& key, const char* text, std::size_t length, std::uint32_t db) {
  char head[kHashBytes + kHeadChars] = {};
  std::memcpy(head, &key.hash, kHashBytes);
  std::memcpy(head + kHashBytes, text, std::min(length, kHeadChars));
  std::int16_t status = d_fillnew(kHeadRecord, head, db);
  if (status != 0) return status;
  d_crfree(db);
  if (length <= kHeadChars) return status;
  status = d_setor(kSet, db);
  if (status != 0) {
    d_delete(db);
    return status;
  }
  d_stlock(kSet, "w", db);
  for (std::size_t at = kHeadChars; at < length && status == 0; at += kContinuationChars) {
    char piece[kContinuationChars] = {};
    std::memcpy(piece, text + at, std::min(kContinuationChars, length - at));
    status = d_fillnew(kContinuationRecord, piece, db);
    if (status != 0) break;
    d_crfree(db);
    status = d_connect(kSet, db);
  }
  d_stfree(kSet, db);
  return status;
}

}  // namespace

extern "C" {

int16_t VXDBGetObject(int16_t session, uint16_t type, const char* name, char* value, uint16_t size) {
  if (value && size > 0) value[0] = '\0';
  if (!catclient::Usable()) return catclient::kNotDone;
  std::uint32_t db = 0;
  std::int16_t status = d_iopen("vxobject", "rn", session, &db);
  if (status != 0) return status;
  KeyText key = MakeKey(type, name ? name : "");
  std::uint32_t hash = key.hash;
  status = d_keyfind(kHashKey, &hash, db);
  for (bool more = status == 0; more; more = NextHead(key, db, &status)) {
    if (!HeadMatches(key, db)) continue;
    std::vector<char> text = ReadObjectText(db);
    if (std::strncmp(text.data(), key.text, key.length) != 0) continue;
    if (value && size > 0) {
      const char* found = text.data() + key.length;
      std::size_t n = std::min<std::size_t>(std::strlen(found), size - 1u);
      std::memcpy(value, found, n);
      value[n] = '\0';
    }
    status = 0;
    break;
  }
  d_iclose(db);
  return status;
}

int16_t VXDBPutObject(int16_t session, uint16_t type, const char* name, const char* value) {
  if (!catclient::Usable()) return catclient::kNotDone;
  if (session == 0 || !name || !*name || !value || !*value) return 0;
  KeyText key = MakeKey(type, name);
  // The object text, never longer than 511 characters: a longer value is cut.
  char text[kObjectTextMax + 1];
  std::snprintf(text, sizeof text, "%s%s", key.text, value);
  std::size_t length = std::strlen(text);
  const char* stored_value = text + key.length;

  char current[kObjectTextMax + 1];
  bool exists = false;
  if (VXDBGetObject(session, type, name, current, sizeof current) == 0 && current[0] != '\0') {
    if (std::strcmp(current, stored_value) == 0) return 0;
    exists = true;
  }
  if (!catclient::SuspensionKnown()) return catclient::kNotDone;
  while (catclient::UpdatesSuspended()) catclient::Platform().clock().Sleep(kSuspendedPollMs);

  std::uint32_t db = 0;
  std::int16_t status = d_iopen("vxobject", "sn", session, &db);
  if (status != 0) return status;
  if (exists) DeleteObject(key, db);
  status = CreateObject(key, text, length, db);
  d_iclose(db);
  return status;
}

}  // extern "C"
