// The dictionary cache: per database handle, the record (kind 2) and field
// (kind 3) descriptions the database stubs fetched from the server.
#include <cstring>

#include "basekit.h"
#include "callhub.h"
#include "parm_types.h"

namespace callhub {
namespace {

// Keeps descriptor arrays in memory, in a linked list with one node per database handle and,
// inside each node, one item list per kind. putCacheDD stores a private copy and getCacheDD lends
// out a pointer to it, so both give callers memory that the cache still owns. Those pointers end
// with freeCacheDB for one handle or freeCache for all handles of a session.
constexpr int16_t kKindRecord = 2;
constexpr int16_t kKindField = 3;

struct CacheItem {
  uint32_t key;
  uint16_t count;
  uint16_t size;
  RpcParm* desc;
  CacheItem* next;
};

struct CacheNode {
  uint32_t db;
  CacheItem* items[2];  // kind 2, kind 3
  CacheNode* next;
};

CacheNode* g_cache = nullptr;

int KindSlot(int16_t kind) { return kind == kKindRecord ? 0 : kind == kKindField ? 1 : -1; }

// The data size the first descriptor entry describes.
uint16_t DescribedSize(const RpcParm& e) {
  uint16_t code = Code(e.type);
  uint32_t one;
  if (code == RPC_T_BYTES)
    one = e.count;
  else if (code == RPC_T_STRUCT)
    one = e.size;
  else
    one = ScalarSize(code) ? ScalarSize(code) : 4;
  // The product of two 16-bit values fits in 32 bits, so only the final result needs capping. A
  // short array with count 10 gives 2 * 10 = 20; a structure array of 40000 * 2 = 80000 is
  // reported as 65535.
  uint32_t total = IsArray(e.type) ? one * e.count : one;
  return static_cast<uint16_t>(total > 0xFFFF ? 0xFFFF : total);
}

void FreeNode(CacheNode* node) {
  for (CacheItem* head : node->items) {
    while (head) {
      CacheItem* next = head->next;
      rm_freeMemory(head->desc, 0);
      rm_freeMemory(head, 0);
      head = next;
    }
  }
  rm_freeMemory(node, 0);
}

}  // namespace
}  // namespace callhub

using namespace callhub;

extern "C" {

int16_t getCacheDD(int16_t kind, uint32_t key, uint16_t* count, uint16_t* size, RpcParm** desc,
                   uint32_t db) {
  int slot = KindSlot(kind);
  if (slot < 0) return RPC_S_NOTFOUND;
  for (CacheNode* node = g_cache; node; node = node->next) {
    if (node->db != db) continue;
    for (CacheItem* item = node->items[slot]; item; item = item->next) {
      if (item->key != key) continue;
      if (count) *count = item->count;
      if (size) *size = item->size;
      if (desc) *desc = item->desc;
      return RPC_S_OKAY;
    }
    // putCacheDD adds a node only when no node has this handle, so there is no second one to
    // search.
    return RPC_S_NOTFOUND;
  }
  return RPC_S_NOTFOUND;
}

int16_t putCacheDD(int16_t kind, uint32_t key, uint16_t count, uint16_t* size, RpcParm** desc,
                   uint32_t db) {
  int slot = KindSlot(kind);
  if (slot < 0 || !desc || !*desc) return RPC_S_NULLARG;
  // Both allocations come before the cache is touched, so running out of memory leaves it
  // unchanged.
  auto* item = static_cast<CacheItem*>(rm_cGetMemory(sizeof(CacheItem), 0));
  auto* copy = static_cast<RpcParm*>(rm_getMemory(count * sizeof(RpcParm), 0));
  if (!item || !copy) {
    rm_freeMemory(item, 0);
    rm_freeMemory(copy, 0);
    return RPC_S_NOMEMORY;
  }
  if (count) std::memcpy(copy, *desc, count * sizeof(RpcParm));
  CacheNode** at = &g_cache;
  while (*at && (*at)->db != db) at = &(*at)->next;
  if (!*at) {
    *at = static_cast<CacheNode*>(rm_cGetMemory(sizeof(CacheNode), 0));
    if (!*at) {
      rm_freeMemory(item, 0);
      rm_freeMemory(copy, 0);
      return RPC_S_NOMEMORY;
    }
    (*at)->db = db;
  }
  item->key = key;
  item->count = count;
  item->desc = copy;
  item->size = count ? DescribedSize(copy[0]) : 0;
  // Items are appended without looking for an equal key, and getCacheDD returns the first match,
  // so the earlier entry keeps answering.
  CacheItem** tail = &(*at)->items[slot];
  while (*tail) tail = &(*tail)->next;
  *tail = item;
  *desc = copy;
  if (size) *size = item->size;
  return RPC_S_OKAY;
}

void freeCacheDB(uint32_t db) {
  for (CacheNode** at = &g_cache; *at; at = &(*at)->next) {
    if ((*at)->db == db) {
      CacheNode* gone = *at;
      *at = gone->next;
      FreeNode(gone);
      // Must leave the loop here: after the last node is unlinked *at is null, and the loop step
      // would dereference it.
      return;
    }
  }
}

void freeCache(int16_t session) {
  uint16_t owner = static_cast<uint16_t>(session);
  for (CacheNode** at = &g_cache; *at;) {
    // The high 16 bits of a handle name its session: 0x00030001 belongs to session 3. The unsigned
    // cast above keeps a negative session from being sign-extended in this comparison.
    if (((*at)->db >> 16) == owner) {
      CacheNode* gone = *at;
      *at = gone->next;
      FreeNode(gone);
    } else {
      // Advance only when nothing was removed; after an unlink, *at already is the next node to
      // test.
      at = &(*at)->next;
    }
  }
}

}  // extern "C"
