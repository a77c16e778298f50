/*
 * Puts the runtime's allocation calls on top of the C allocator, so blocks from the different
 * functions here can be freed by either freeing function. The LOG variants drop their extra
 * arguments and forward to the plain ones.
 */
#include <cstdlib>
#include <cstring>

#include "basekit.h"

extern "C" {

// malloc(0) may return NULL, which callers would take for out of memory, so a zero size asks for
// one byte.
void* rm_getMemory(uint32_t size, uint32_t /*tag*/) { return std::malloc(size ? size : 1); }

void* rm_cGetMemory(uint32_t size, uint32_t /*tag*/) { return std::calloc(size ? size : 1, 1); }

void* rm_extendMemory(void* block, uint32_t size, uint32_t tag) {
  // A first allocation gets no slack, only a reallocation does. Bytes gained by growing are not
  // zeroed.
  if (!block) return rm_getMemory(size, tag);
  // Ten bytes of slack: callers have long relied on a little room past the size.
  return std::realloc(block, static_cast<std::size_t>(size) + 10);
}

void rm_freeMemory(void* block, uint32_t /*tag*/) { std::free(block); }

// Clearing the caller's pointer makes a second call on the same slot do nothing.
void* rm_zFreeMemory(void* block_ptr, uint32_t /*tag*/) {
  auto** slot = static_cast<void**>(block_ptr);
  if (slot && *slot) {
    std::free(*slot);
    *slot = nullptr;
  }
  return block_ptr;
}

char* rm_Strdup(const char* text, uint32_t tag) {
  if (!text) return nullptr;
  std::size_t len = std::strlen(text);
  auto* copy = static_cast<char*>(rm_getMemory(static_cast<uint32_t>(len + 1), tag));
  if (copy) std::memcpy(copy, text, len + 1);
  return copy;
}

void* rm_LOG_getMemory(uint32_t size, uint32_t tag, uint32_t, uint32_t) {
  return rm_getMemory(size, tag);
}
void* rm_LOG_cGetMemory(uint32_t size, uint32_t tag, uint32_t, uint32_t) {
  return rm_cGetMemory(size, tag);
}
void* rm_LOG_extendMemory(void* block, uint32_t size, uint32_t tag, uint32_t, uint32_t) {
  return rm_extendMemory(block, size, tag);
}
char* rm_LOG_Strdup(const char* text, uint32_t tag, uint32_t, uint32_t) {
  return rm_Strdup(text, tag);
}
void rm_LOG_freeMemory(void* block, uint32_t tag) { rm_freeMemory(block, tag); }
void* rm_LOG_zFreeMemory(void* block_ptr, uint32_t tag) { return rm_zFreeMemory(block_ptr, tag); }

}  // extern "C"
