/* The result records of the vxem module that are its own: detail records
 * (function 4), job records (function 12) and file-by-tape entries
 * (function 15). Tape records (function 13) and session records (function
 * 14) are those of vxtape as catclient.h gives them.
 *
 * All integers are little-endian, the structures packed; a text field is
 * NUL-terminated and zero-filled. Identifiers are database addresses: path
 * and host identifiers name texts of the string dictionary (vxobject),
 * name identifiers texts of the name dictionary (vxtpsdat). Values the
 * catalog's writers give meaning to (S8 ... S32 of a session, D8 ... D16
 * of a data record) are copied as they are stored. */
#ifndef VAULTRIX_VXEM_RECORDS_H_
#define VAULTRIX_VXEM_RECORDS_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One directory or file of a backup session, with its name spelled out
 * (function 4: the data records of one session, 100 to a page). */
typedef struct __attribute__((packed)) VxemDetailRecord {
  uint16_t session_number; /* the session that holds the item */
  uint8_t kind;            /* item kind: 6 a directory, 7 a file, others as stored */
  uint8_t zero3;
  uint32_t address;        /* of the data record in vxtpsdat */
  uint32_t path_id;        /* the holding directory (string identifier) */
  uint32_t first_name_id;  /* name identifiers as stored */
  uint32_t second_name_id;
  uint32_t d8;
  uint32_t d12;
  uint32_t d16;
  /* The item's name: the text of the first name identifier, or of the
   * second when the first is 0 (as the combined paths take it); cut to 273
   * characters; empty when the identifier leads nowhere. */
  char name[274];
} VxemDetailRecord;

/* The state of the tape a session lies on, in job records. */
#define VXEM_TAPE_CURRENT 0
#define VXEM_TAPE_ERASED 1  /* the tape record has an erase date */
#define VXEM_TAPE_UNKNOWN 2 /* no tape record has the session's tape number */

/* One backup job as the catalog keeps it: a session record with the tape
 * it wrote to (function 12: every session in session-number order, 50 to a
 * page). */
typedef struct __attribute__((packed)) VxemJobRecord {
  uint16_t session_number;
  uint16_t tape_number;
  uint8_t session_type;
  uint8_t tape_state; /* VXEM_TAPE_... */
  uint16_t s8;
  uint16_t s10;
  uint16_t erase_date; /* the tape's FAT date of erasure; 0 while current or unknown */
  uint32_t s12;
  uint32_t s16;
  uint32_t s20; /* the ordering value: the larger is the newer */
  uint32_t s28;
  uint32_t s32;
  uint32_t host_id; /* string identifiers of the computer and the backed-up path */
  uint32_t path_id;
  uint32_t address; /* of the session record in vxtape */
  char tape_name[24]; /* empty when the tape is unknown */
  uint16_t id_a;      /* the tape's identifiers, 0 when unknown */
  uint16_t id_b;
  uint32_t format_count; /* the tape's, 0 when unknown */
  uint32_t zero76;
} VxemJobRecord;

/* One data item stored on a tape (function 15: the data records of every
 * session of one tape, sessions in the order of the tape's index, items in
 * key order within a session). */
typedef struct __attribute__((packed)) VxemFileByTapeEntry {
  uint16_t session_number;
  uint16_t tape_number;
  uint8_t kind;         /* item kind: 6 a directory, 7 a file */
  uint8_t session_type; /* of the session that holds it */
  uint32_t address;     /* of the data record in vxtpsdat */
  uint32_t path_id;     /* the holding directory (string identifier) */
  uint32_t first_name_id;
  uint32_t second_name_id;
  uint32_t d8;
  uint32_t d12;
  uint32_t d16;
  uint32_t host_id; /* the session's computer (string identifier) */
} VxemFileByTapeEntry;

#ifdef __cplusplus
#define VXEM_SIZE_CHECK(type, size) static_assert(sizeof(type) == size, #type)
#else
#define VXEM_SIZE_CHECK(type, size) _Static_assert(sizeof(type) == size, #type)
#endif
VXEM_SIZE_CHECK(VxemDetailRecord, 306);
VXEM_SIZE_CHECK(VxemJobRecord, 80);
VXEM_SIZE_CHECK(VxemFileByTapeEntry, 38);
#undef VXEM_SIZE_CHECK

#ifdef __cplusplus
}
#endif

#endif /* VAULTRIX_VXEM_RECORDS_H_ */
