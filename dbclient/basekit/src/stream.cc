#include <cstring>

#include "basekit.h"

// The stream record. In a writing stream `count` is the bytes waiting in the
// buffer; in a reading one it is the bytes the last block read brought.
struct rm_FileStream {
  int16_t handle;
  uint32_t count;
  uint32_t position;
  bool writing;  // set by the first Puts; Close then writes what waits
  char buffer[RM_STREAM_BUFFER];
};

namespace {

constexpr uint32_t kLineStep = 100;

bool Flush(rm_FileStream* stream) {
  bool ok = true;
  if (stream->count) {
    ok = rm_fileWrite(stream->handle, stream->buffer, stream->count) ==
         static_cast<int32_t>(stream->count);
  }
  stream->count = 0;
  stream->position = 0;
  return ok;
}

// The next character of a reading stream, or -1 at end of file. A block is
// read whenever the buffer is used up, so end of file is found the same way
// whatever the file's size.
int NextChar(rm_FileStream* stream) {
  if (stream->position >= stream->count) {
    int32_t n = rm_fileRead(stream->handle, stream->buffer, RM_STREAM_BUFFER);
    stream->position = 0;
    stream->count = n > 0 ? static_cast<uint32_t>(n) : 0;
    if (stream->count == 0) return -1;
  }
  return static_cast<unsigned char>(stream->buffer[stream->position++]);
}

}  // namespace

extern "C" {

rm_FileStream* rm_fileStreamOpen(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  uint32_t flags = 0;
  bool read_write = false;
  for (int i = 0; i < 3 && mode[i]; ++i) {
    if (mode[i] == 'w') flags |= RM_O_WRONLY | RM_O_CREAT | RM_O_TRUNC;
    if (mode[i] == '+') read_write = true;
  }
  if (read_write) flags = (flags & ~static_cast<uint32_t>(RM_O_WRONLY)) | RM_O_RDWR;
  auto* stream = static_cast<rm_FileStream*>(rm_cGetMemory(sizeof(rm_FileStream), 0));
  if (!stream) return nullptr;
  stream->handle = rm_fileOpen(path, flags, 0, 0, 0);
  if (stream->handle == -1) {
    rm_freeMemory(stream, 0);
    return nullptr;
  }
  return stream;
}

void rm_fileStreamClose(rm_FileStream* stream) {
  if (!stream) return;
  if (stream->writing) Flush(stream);
  rm_fileClose(stream->handle);
  rm_freeMemory(stream, 0);
}

char* rm_fileStreamGets(rm_FileStream* stream, char* dest, uint32_t size) {
  if (!stream || !dest || size == 0) return nullptr;
  uint32_t copied = 0;
  bool any = false;
  while (copied + 1 < size) {
    int c = NextChar(stream);
    if (c < 0) break;
    any = true;
    dest[copied++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  dest[copied] = '\0';
  if (!any && size > 1) return nullptr;
  return dest;
}

int32_t rm_fileStreamPuts(rm_FileStream* stream, const char* text) {
  if (!stream || !text) return 0;
  std::size_t len = std::strlen(text);
  stream->writing = true;
  auto put = [stream](char c) {
    if (stream->position >= RM_STREAM_BUFFER) Flush(stream);
    stream->buffer[stream->position++] = c;
    stream->count = stream->position;
  };
  for (std::size_t i = 0; i < len; ++i) put(text[i]);
  put('\n');
  return static_cast<int32_t>(len);
}

char* rm_fileStreamGetLine(rm_FileStream* stream, char** line, uint32_t* size) {
  if (!stream || !line || !size) return nullptr;
  char* buffer = *line;
  uint32_t room = *size;
  if (!buffer) {
    room = kLineStep;
    buffer = static_cast<char*>(rm_cGetMemory(room, 0));
    if (!buffer) return nullptr;
  } else if (room == 0) {
    // A caller's buffer of unknown size: make sure it really holds the
    // default room before anything is written to it.
    room = kLineStep;
    char* grown = static_cast<char*>(rm_extendMemory(buffer, room, 0));
    if (!grown) return nullptr;
    buffer = grown;
  }
  *line = buffer;
  *size = room;
  if (!rm_fileStreamGets(stream, buffer, room)) return nullptr;
  std::size_t len = std::strlen(buffer);
  while (len + 1 == room && buffer[len - 1] != '\n') {
    uint32_t grown_room = room + kLineStep;
    char* grown = static_cast<char*>(rm_extendMemory(buffer, grown_room, 0));
    if (!grown) break;  // the part read so far is still a line
    buffer = grown;
    room = grown_room;
    *line = buffer;
    *size = room;
    if (!rm_fileStreamGets(stream, buffer + len, kLineStep + 1)) break;
    len += std::strlen(buffer + len);
  }
  return buffer;
}

}  // extern "C"
