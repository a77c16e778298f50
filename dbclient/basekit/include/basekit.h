/* basekit: memory, files, line streams, INI files and the local environment
 * of the database client runtime.
 *
 * Every client library allocates and frees through this library, so a block
 * one of them allocates may be freed by another. Paths may be Windows paths
 * ("C:\QUORBIS\quorbis.ini"); they are mapped onto this machine's file
 * system. Results are 16-bit statuses (RM_S_...) unless said otherwise.
 * Nothing here locks: one thread of a process uses the runtime at a time. */
#ifndef VAULTRIX_BASEKIT_H_
#define VAULTRIX_BASEKIT_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BASEKIT_API __attribute__((visibility("default")))

/* Statuses. */
#define RM_S_OKAY 0
#define RM_S_NOTFOUND 2              /* INI item not found, or INI file unreadable */
#define RM_S_INIOPEN (-46)           /* INI file or its temporary copy cannot be opened */
#define RM_S_INVARG (-52)            /* INI write without a section */
#define RM_S_MOVECOPY (-1018)        /* rm_fileMove could not copy */
#define RM_S_INIREPLACE (-1019)      /* the rewritten INI file could not replace the old one */
#define RM_S_NOMEMORY (-2011)        /* out of memory */

/* rm_fileOpen flags. */
#define RM_O_WRONLY 0x0001
#define RM_O_RDWR 0x0002
#define RM_O_APPEND 0x0008
#define RM_O_CREAT 0x0100   /* create, truncating an existing file */
#define RM_O_TRUNC 0x0200   /* the same */
#define RM_O_EXCL 0x0400    /* accepted, no effect */
#define RM_O_TEXT 0x4000    /* accepted, no effect */
#define RM_O_BINARY 0x8000  /* accepted, no effect */

/* rm_fileOpen share modes; any other value shares as RM_SH_DENYNO does. */
#define RM_SH_DENYNO 0x180  /* others may read and write */
#define RM_SH_DENYWR 0x100  /* others may only read */

/* The size of a stream's buffer. */
#define RM_STREAM_BUFFER 512

/* ---- Memory. The tag arguments are accepted and ignored (callers pass 0). */

/* A new block of `size` bytes, or NULL. */
BASEKIT_API void* rm_getMemory(uint32_t size, uint32_t tag);
/* A new zero-filled block, or NULL. */
BASEKIT_API void* rm_cGetMemory(uint32_t size, uint32_t tag);
/* NULL `block`: as rm_getMemory. Otherwise the block reallocated to
 * size + 10 bytes (it may move), or NULL with the old block still valid. */
BASEKIT_API void* rm_extendMemory(void* block, uint32_t size, uint32_t tag);
/* Frees `block`; NULL is allowed. */
BASEKIT_API void rm_freeMemory(void* block, uint32_t tag);
/* `block_ptr` is the address of a block pointer (void**). When it and the
 * block are non-null, frees the block and sets the pointer to NULL. Returns
 * `block_ptr`. */
BASEKIT_API void* rm_zFreeMemory(void* block_ptr, uint32_t tag);
/* A new copy of `text`, or NULL (also for a NULL text). */
BASEKIT_API char* rm_Strdup(const char* text, uint32_t tag);

/* The same with two further ignored arguments (where the block came from). */
BASEKIT_API void* rm_LOG_getMemory(uint32_t size, uint32_t tag, uint32_t file, uint32_t line);
BASEKIT_API void* rm_LOG_cGetMemory(uint32_t size, uint32_t tag, uint32_t file, uint32_t line);
BASEKIT_API void* rm_LOG_extendMemory(void* block, uint32_t size, uint32_t tag, uint32_t file,
                                      uint32_t line);
BASEKIT_API char* rm_LOG_Strdup(const char* text, uint32_t tag, uint32_t file, uint32_t line);
BASEKIT_API void rm_LOG_freeMemory(void* block, uint32_t tag);
BASEKIT_API void* rm_LOG_zFreeMemory(void* block_ptr, uint32_t tag);

/* ---- Files. Handles are small positive numbers; -1 means failure. */

/* Opens `path`: RM_O_RDWR read-write, else RM_O_WRONLY write-only, else
 * read-only; RM_O_CREAT or RM_O_TRUNC create or truncate first; RM_O_APPEND
 * starts at the end. `share` is RM_SH_DENYNO or RM_SH_DENYWR. The two last
 * arguments are ignored. An open that another open's sharing forbids fails. */
BASEKIT_API int16_t rm_fileOpen(const char* path, uint32_t flags, uint16_t share,
                                uint32_t reserved1, uint32_t reserved2);
/* Closes the handle: 0, or -1 for an unknown one. */
BASEKIT_API int16_t rm_fileClose(int16_t handle);
/* Bytes read (0 at end of file), or -1. */
BASEKIT_API int32_t rm_fileRead(int16_t handle, void* buffer, uint32_t count);
/* Bytes written, or -1. */
BASEKIT_API int32_t rm_fileWrite(int16_t handle, const void* buffer, uint32_t count);
/* Moves to `offset` from the start; the new position, or -1. */
BASEKIT_API int32_t rm_fileSeek(int16_t handle, int32_t offset);
/* 0 or -1. */
BASEKIT_API int16_t rm_fileRemove(const char* path);
/* 0 or -1; an existing `new_path` is not replaced. */
BASEKIT_API int16_t rm_fileRename(const char* old_path, const char* new_path);
/* Moves a file, replacing the destination: by rename where possible, else
 * by copying and removing the source. 0, or RM_S_MOVECOPY when the copy
 * fails (the source then stays where it was). */
BASEKIT_API int16_t rm_fileMove(const char* source, const char* destination);

/* ---- Line streams over a 512-byte buffer; one stream reads or writes. */

typedef struct rm_FileStream rm_FileStream;

/* Opens `path`. In the first three characters of `mode`, 'w' creates and
 * truncates for writing and '+' makes it read-write; 'r' and 'a' add
 * nothing ('a' does not append). NULL on failure, with nothing allocated. */
BASEKIT_API rm_FileStream* rm_fileStreamOpen(const char* path, const char* mode);
/* Writes what waits in the buffer, closes the file, frees the stream. NULL
 * is allowed. */
BASEKIT_API void rm_fileStreamClose(rm_FileStream* stream);
/* Reads one line, keeping its line feed, or at most size - 1 characters, and
 * terminates it. Returns `dest`, or NULL at end of file. */
BASEKIT_API char* rm_fileStreamGets(rm_FileStream* stream, char* dest, uint32_t size);
/* Writes `text` and a line feed; returns strlen(text) (0 for a NULL stream). */
BASEKIT_API int32_t rm_fileStreamPuts(rm_FileStream* stream, const char* text);
/* Reads one whole line of any length into the caller's buffer `*line` of
 * `*size` bytes, growing it (rm_extendMemory) as needed; a NULL buffer is
 * allocated. Stores the buffer and size back and returns the buffer, or NULL
 * at end of file or for a NULL argument. The caller frees the buffer. */
BASEKIT_API char* rm_fileStreamGetLine(rm_FileStream* stream, char** line, uint32_t* size);

/* ---- INI files ("[section]" headers, "key=value" entries, ';' comments;
 * names compare ignoring case). */

/* NULL section: the section names, each followed by a NUL, and one more NUL.
 * NULL key: the section's keys (or whole lines when `whole_line` is non-zero)
 * listed the same way. Otherwise the key's value. Never writes more than
 * `size` bytes to `dest`. RM_S_OKAY when something was found, else
 * RM_S_NOTFOUND (also when the file cannot be read). */
BASEKIT_API int16_t rm_iniGetPrivate(const char* section, const char* key, char* dest,
                                     uint16_t size, uint16_t whole_line, const char* ini_path);
/* rm_iniGetPrivate on the client INI file, "quorbis.ini" in the directory
 * CATPATH names (rm_getenv), else in the current directory. */
BASEKIT_API int16_t rm_iniGet(const char* section, const char* key, char* dest, uint16_t size,
                              uint16_t whole_line);
/* Sets `key` to `value` in `section`; a NULL value deletes the key, a NULL
 * key the whole section. The file must exist (else RM_S_INIOPEN, and nothing
 * is created); it is replaced whole, so a failure leaves it as it was.
 * RM_S_INVARG for a NULL section. */
BASEKIT_API int16_t rm_iniSetPrivate(const char* section, const char* key, const char* value,
                                     const char* ini_path);
/* rm_iniSetPrivate on the client INI file. A successful setting in section
 * "environment" also goes into the local environment. */
BASEKIT_API int16_t rm_iniSet(const char* section, const char* key, const char* value);

/* ---- Environment. Local settings override the process environment. */

/* The local setting's value, else the process environment's, else NULL.
 * The string belongs to the library. */
BASEKIT_API const char* rm_getenv(const char* name);
/* The local setting's value (names ignore case), or NULL. */
BASEKIT_API const char* rm_getLocalEnv(const char* name);
/* Stores "NAME=VALUE" (upper-cased entirely) as a local setting, replacing
 * one of the same name. A text without '=' removes the local setting. */
BASEKIT_API void rm_putLocalEnv(const char* text);

#ifdef __cplusplus
}
#endif

#endif /* VAULTRIX_BASEKIT_H_ */
