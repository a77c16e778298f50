/* callhub: the RPC core of the database client runtime.
 *
 * Parameter lists (ordered, typed values), their two message layouts (the
 * native layout, and the portable XDR layout for a server whose data
 * representation differs), client sessions over the pipe transport, remote
 * calls, extension modules, per-session error callbacks and the dictionary
 * cache. A server-side part (rpc_srv...) decodes requests and encodes
 * replies with the same codec.
 *
 * Results are 16-bit client statuses (RPC_S_...) unless said otherwise. All
 * memory goes through basekit, so a list or a block handed out here may be
 * freed by another library of the runtime. Nothing locks: one thread of a
 * process uses the runtime at a time. */
#ifndef VAULTRIX_CALLHUB_H_
#define VAULTRIX_CALLHUB_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CALLHUB_API __attribute__((visibility("default")))

/* ---- Client statuses produced on the client side. */
#define RPC_S_OKAY 0
#define RPC_S_NOTFOUND 2           /* dictionary cache: no such item */
#define RPC_S_NOMORE 17            /* no more parameters in the list */
#define RPC_S_NULLARG (-52)        /* a required argument is null or empty */
#define RPC_S_NOSESSION (-1003)    /* unknown session handle, or runtime not started */
#define RPC_S_NCPINIT (-2000)      /* the transport cannot be initialised */
#define RPC_S_NCPINTERNAL (-2008)  /* transport internal error */
#define RPC_S_DISCONNECTED (-2009) /* the session is disconnected */
#define RPC_S_MSGSIZE (-2010)      /* a message does not fit the 16-bit length */
#define RPC_S_NOMEMORY (-2011)     /* out of memory */
#define RPC_S_BADPARM (-5001)      /* rpc_getParm met an invalid or end-of-structure type */
#define RPC_S_UNBALANCED (-5004)   /* structure levels do not balance, string in a structure */
#define RPC_S_INVALID (-5005)      /* invalid type code, format or message */
#define RPC_S_TYPEMISMATCH (-5006) /* bound variable and received parameter differ */
#define RPC_S_BADTRANSPORT (-5007) /* transport session out of range, remote session unknown */
#define RPC_S_BADMODE (-5025)      /* rpc_init with an invalid mode */

/* ---- Type codes (low byte of a type word) and their flags. */
#define RPC_T_CHAR 1
#define RPC_T_DOUBLE 2
#define RPC_T_FLOAT 3
#define RPC_T_INT 4     /* 4 bytes */
#define RPC_T_LONG 5    /* 4 bytes */
#define RPC_T_SHORT 6
#define RPC_T_BYTES 7   /* byte block, length in count */
#define RPC_T_UCHAR 8
#define RPC_T_UINT 9    /* 4 bytes */
#define RPC_T_ULONG 10  /* 4 bytes */
#define RPC_T_USHORT 11
#define RPC_T_STRUCT 12 /* start of a structure */
#define RPC_T_END 13    /* end of a structure */
#define RPC_T_INVALID 14
#define RPC_T_STRING 15 /* NUL-terminated; count includes the NUL */

#define RPC_F_ARRAY 0x0100  /* count elements of the type */
#define RPC_F_LAST 0x1000   /* last entry of a struct descriptor */
#define RPC_F_NODATA 0x4000 /* null pointer: no data travels */

/* Deepest structure nesting a list or a message may hold. */
#define RPC_MAX_DEPTH 32

/* One parameter, 14 bytes packed: also the layout of struct descriptors,
 * bind lists and the descriptor entries of the dictionary cache. `value`
 * holds a scalar's bytes or a data pointer (pointer-sized); read and write it
 * with memcpy or rpc_parmPointer. */
typedef struct __attribute__((packed)) RpcParm {
  uint16_t type;  /* type code | RPC_F_... */
  uint16_t count; /* arrays: elements; RPC_T_BYTES: bytes; RPC_T_STRING: length + 1 */
  uint16_t size;  /* RPC_T_STRUCT: bytes of one structure (0 = compute from members) */
  unsigned char value[8];
} RpcParm;

typedef struct RpcParmList {
  uint16_t growth;        /* entries added when full */
  uint16_t count;         /* entries in use */
  uint16_t capacity;      /* entries allocated */
  uint16_t cursor;        /* next entry rpc_getParm returns */
  uint16_t encodedLength; /* bytes in `encoded` */
  int16_t error;          /* first error while adding (0 = none); refuses further additions */
  uint16_t errorPos;      /* 1-based position of the parameter that caused it */
  void* encoded;          /* message buffer owned by the list, freed with it */
  RpcParm* entries;
} RpcParmList;

typedef struct RpcBindList {
  uint16_t growth;
  uint16_t count;
  uint16_t capacity;
  uint16_t depth; /* open structure levels */
  RpcParm* entries;
} RpcBindList;

/* The data pointer an entry holds (arrays, byte blocks, strings, structures). */
CALLHUB_API void* rpc_parmPointer(const RpcParm* entry);

/* ---- Parameter lists. */

/* A new zeroed list of `capacity` entries (also its growth step) that owns
 * `encoded` (may be NULL) of `length` bytes. NULL when out of memory (the
 * buffer then stays with the caller). */
CALLHUB_API RpcParmList* dpl_makeDataDesc(uint16_t capacity, void* encoded, uint16_t length);
/* Clears the entries and the cursor. After rpc_init: two implicit entries
 * (unsigned short, or short in mode 1) and a cleared error; before: empty.
 * Returns the list (NULL for NULL). */
CALLHUB_API RpcParmList* rpc_initParmList(RpcParmList* list);
/* A list for `user_parms` parameters plus the implicit two, prepared as
 * rpc_initParmList does. RPC_S_NOMEMORY, with *out NULL, when out of memory. */
CALLHUB_API int16_t newParmList(uint16_t user_parms, RpcParmList** out);
/* Frees the entries, the encoded buffer and the list; NULL is allowed. */
CALLHUB_API void rpc_freeParmList(RpcParmList* list);
/* Appends one parameter. Strings take the pointer and strlen + 1 as count
 * (0 for NULL); arrays and byte blocks take the pointer and `count`;
 * scalars copy their value from `value` (left zero when it is NULL);
 * RPC_T_STRUCT takes the pointer with size 0; RPC_T_END nothing. An invalid
 * type records RPC_S_INVALID as the list's error. A list that holds an error
 * returns it and adds nothing. */
CALLHUB_API int16_t rpc_putParm(RpcParmList* list, uint16_t type, const void* value,
                                uint16_t count);
/* Appends the structure at `data` described by `desc` (RPC_T_STRUCT entry,
 * members, RPC_T_END; the last entry flagged RPC_F_LAST). A descriptor that
 * does not start with RPC_T_STRUCT appends one plain parameter.
 * RPC_S_INVALID for an invalid code, RPC_S_UNBALANCED for unbalanced levels
 * (both recorded in the list). */
CALLHUB_API int16_t rpc_putStructParm(RpcParmList* list, const RpcParm* desc, const void* data);
/* Appends parameters by a format of conversions separated by white space:
 * %hd (int, short), %d and %ld (int32_t, long), %hu (int, unsigned short),
 * %u and %lu (uint32_t, unsigned long), %f (double), %s (string), %Ns and
 * %*s (a byte block of N bytes; for * the int count comes before the
 * pointer). A bad format records RPC_S_INVALID at the failing position.
 * Returns 0, or the error the list holds afterwards. `caller` is not used. */
CALLHUB_API int16_t rpc_PutParms(RpcParmList* list, const char* caller, const char* format, ...);
/* Takes the next parameter into `dest`: a scalar's bytes (1, 2, 4 or 8), or
 * for arrays, byte blocks, strings and structures the data pointer (a
 * void*; NULL when no data). `*entry` (if given) receives the entry. A
 * structure is taken whole. RPC_S_NOMORE at the end (dest untouched),
 * RPC_S_BADPARM for an entry that is not a parameter. Pointers stay valid
 * until the list is freed. */
CALLHUB_API int16_t rpc_getParm(RpcParmList* list, void* dest, RpcParm** entry);
/* Describes the next parameter without taking it; every out may be NULL.
 * `elements` is the array count (1 otherwise); `bytes` its data size. */
CALLHUB_API int16_t rpc_peekNextParm(RpcParmList* list, RpcParm** entry, uint16_t* type_code,
                                     uint8_t* is_array, uint16_t* elements, uint16_t* bytes);
/* The parameters after the implicit two. Always 0. */
CALLHUB_API int16_t rpc_getNumParms(RpcParmList* list, uint16_t* count);
/* Records `status` as the list's error at position count + `offset`;
 * returns `status`. */
CALLHUB_API int16_t setParmListErr(RpcParmList* list, int16_t status, int16_t offset);
/* Frees the list and returns the error it held (RPC_S_NOMEMORY for NULL). */
CALLHUB_API int16_t ParmListErr(RpcParmList* list, const char* caller);

/* ---- Bind lists: caller variables recorded by address. */

/* A new empty bind list, or NULL. */
CALLHUB_API RpcBindList* rpc_allocBindList(uint16_t capacity);
/* Frees it; NULL is allowed. */
CALLHUB_API void rpc_freeBindList(RpcBindList* binds);
/* Records the variable at `address`. RPC_T_STRUCT opens a level, RPC_T_END
 * closes one. RPC_S_INVALID for an invalid type, RPC_S_UNBALANCED for an end
 * without a start. */
CALLHUB_API int16_t rpc_bindParm(RpcBindList* binds, uint16_t type, void* address,
                                 uint16_t count);
/* Appends the bound variables' current values to `list`. */
CALLHUB_API int16_t rpc_putBoundParms(RpcBindList* binds, RpcParmList* list);
/* Stores the list's next values into the bound variables; RPC_S_TYPEMISMATCH
 * when a received type word differs from the bound one. A received block
 * is copied at most the size the variable was bound with. */
CALLHUB_API int16_t rpc_getBoundParms(RpcBindList* binds, RpcParmList* list);

/* ---- Message layouts. */

/* Native layout: `*out` (a basekit block of `*length` bytes) becomes the
 * list's encoded buffer (a previous one is freed). Null pointers become
 * RPC_F_NODATA entries and structure sizes of 0 are computed first.
 * RPC_S_INVALID for an invalid or misplaced code, RPC_S_UNBALANCED for
 * unbalanced levels or a string in a structure, RPC_S_MSGSIZE when the
 * message would pass 65535 bytes. `out` and `length` may be NULL. */
CALLHUB_API int16_t dpl_encodeNative(RpcParmList* list, void** out, uint16_t* length);
/* Decodes a native message. On success `*out` is a new list that owns
 * `buffer` (a basekit block), cursor 0; pointers of its entries point into
 * the buffer. On failure the buffer stays with the caller: RPC_S_INVALID for
 * a message that ends early or holds an invalid code, RPC_S_UNBALANCED for
 * unbalanced or too deep structures. Never reads outside `length`. */
CALLHUB_API int16_t dpl_decodeNative(RpcParmList** out, void* buffer, uint16_t length);

/* Portable layout statuses. */
#define DPL_OK 0
#define DPL_ESTREAM 1  /* the XDR stream failed (too long, ends early, bad value) */
#define DPL_ECHAR 2    /* a char is outside the target's range */
#define DPL_ESHORT 3
#define DPL_EINT 4
#define DPL_ELONG 5
#define DPL_ENOMEM 7
#define DPL_ETYPE 8    /* invalid type, or structure levels that do not balance */
#define DPL_EUCHAR 9
#define DPL_EUSHORT 10
#define DPL_EUINT 11
#define DPL_EULONG 12

/* Local representation flags. */
#define DPL_REP_ALIGNED 0x01 /* local structure members are naturally aligned */

/* Remote system types known to the range check: 0 and any unknown type
 * have this machine's ranges; DPL_SYS_INT16 has 16-bit int and unsigned
 * int; DPL_SYS_UCHAR has unsigned char, so a char must lie in 0 to 127. */
#define DPL_SYS_INT16 1
#define DPL_SYS_UCHAR 2

/* Encodes `list` as an XDR stream into a new basekit block `*out` of
 * `*length` bytes (the caller frees it). Values outside the ranges of
 * `remote_type` fail with a range status, `*fail_pos` (if given) being the
 * 1-based entry. Returns a DPL_ status. */
CALLHUB_API int16_t dpl_encode(RpcParmList* list, void** out, uint16_t* length, uint8_t local_flags,
                               uint16_t remote_type, uint16_t* fail_pos);
/* Decodes an XDR stream into a new list whose data lives in its own encoded
 * block; `buffer` stays with the caller. Never reads outside `length`.
 * Returns a DPL_ status.
 *
 * Both directions refuse, with DPL_ESTREAM and before any data is touched,
 * a list whose descriptors announce more data than the stream holds (or
 * than 65535 bytes), or whose walk would visit more than four values,
 * arrays and structure elements per stream byte (arrays of structures that
 * carry no bytes). */
CALLHUB_API int16_t dpl_decode(RpcParmList** out, const void* buffer, uint16_t length,
                               uint8_t local_flags);
/* The client status of a DPL_ status. */
CALLHUB_API int16_t dpl_mapStatus(int16_t dpl_status);

/* ---- Runtime, RPC session table and calls. */

/* Error callback of a session: (status, session handle, callback data). */
typedef void (*RpcErrorCallback)(int16_t status, int16_t session, uint32_t data);
/* Progress callback of s_ping: (return code, exchange, sent, received,
 * data); a zero result ends the exchanges. */
typedef int16_t (*RpcPingCallback)(uint16_t rc, uint16_t exchange, uint16_t sent,
                                   uint16_t received, uint32_t data);

/* Prepares the RPC configuration: mode 0 or 1 (1 makes the implicit entries
 * shorts), representation flags, and a session table of `max_sessions`
 * (at most 7222). 0 when already prepared; RPC_S_BADMODE, RPC_S_NOMEMORY. */
CALLHUB_API int16_t rpc_init(uint8_t mode, uint8_t rep_flags, uint32_t reserved,
                             uint16_t max_sessions);
/* Frees the RPC configuration and the session table. */
CALLHUB_API void rpc_term(void);
/* Records the transport's system type and the remote session id of a
 * transport session. RPC_S_BADTRANSPORT when out of range. */
CALLHUB_API int16_t rpc_sessionInit(uint16_t transport_session, int16_t remote_session);
CALLHUB_API int16_t rpc_sessionTerm(uint16_t transport_session);
/* The system type of the session with remote id `remote_session`; -1 and
 * RPC_S_BADTRANSPORT when unknown. */
CALLHUB_API int16_t rpc_getRemSysType(int16_t remote_session, int16_t* sys_type);
/* Encodes `request` (NULL: an empty one) as function `function` of module
 * `module`, sends it on the transport session with call class `call_class`,
 * and decodes the reply. Returns the call result (the reply's first value)
 * and stores the second through `status`; `*reply` (if asked for) is the
 * reply list, cursor after those two, the caller's to free. The request is
 * left to the caller. */
CALLHUB_API int16_t rpc_callFcn(uint16_t module, uint16_t function, uint16_t transport_session,
                                uint8_t call_class, RpcParmList* request, RpcParmList** reply,
                                int16_t* status);
/* The client status of an NCP return code. */
CALLHUB_API int16_t rpc_mapNCPRetCode(uint16_t rc);

/* ---- Sessions. */

/* A call on a logged-in session; frees `request` in every case. Module 1
 * attaches the database engine on first use. RPC_S_NOSESSION when the
 * runtime is not started or the handle is unknown. On a non-zero call
 * result no reply list is returned. */
CALLHUB_API int16_t RemProcCall(uint16_t module, uint16_t function, int16_t session,
                                uint8_t call_class, RpcParmList* request, RpcParmList** reply,
                                int16_t* status);
/* Connects to `server` ("name" or "name@host"), takes a session record and
 * makes the login call with `request` (freed). On success *session is the
 * new handle; on failure nothing is left behind. */
CALLHUB_API int16_t RemLoginCall(const char* server, RpcParmList* request, RpcParmList** reply,
                                 int16_t* session, int16_t* status);
/* Detaches the engine, makes the logout call with `request` (freed), frees
 * the session and closes its transport session; releases the runtime. */
CALLHUB_API int16_t RemLogoutCall(int16_t session, RpcParmList* request, RpcParmList** reply,
                                  int16_t* status);
/* Logs in (starting the runtime first); *session is the handle. */
CALLHUB_API int16_t s_login(const char* server, const char* user, const char* password,
                            int16_t* session);
/* Logs out and releases the runtime: the logout function's status, 0 when
 * the transport found the session already disconnected, RPC_S_DISCONNECTED
 * when it did not know it, RPC_S_NOSESSION for an unknown handle. */
CALLHUB_API int16_t s_logout(int16_t session);
/* Asks the server to shut down; a call result of 8 counts as success. */
CALLHUB_API int16_t s_shutdown(const char* server, const char* user, const char* password);
/* Echo exchanges with the server on a bare transport session: `count`
 * (negative: 32767) messages of `size` bytes (0: random sizes). 0 when the
 * last exchange succeeded, else 2. */
CALLHUB_API int16_t s_ping(const char* server, const char* node, int16_t count, uint16_t size,
                           RpcPingCallback callback, uint32_t data);
/* The remote session id of a session handle, 0 if unknown. */
CALLHUB_API int16_t rpc_remoteSess(int16_t session);
/* A database handle with the session part replaced by the remote session id;
 * 0 if unknown. */
CALLHUB_API uint32_t rpc_remoteDb(uint32_t db);
/* Extension modules: load, attach, look up (handle out), unload, detach.
 * Return the call result if non-zero, else the function status. */
CALLHUB_API int16_t rpc_emLoad(const char* name, int16_t* handle, int16_t session);
CALLHUB_API int16_t rpc_emAttach(const char* name, int16_t* handle, int16_t session);
CALLHUB_API int16_t rpc_emGetHandle(const char* name, int16_t* handle, int16_t session);
CALLHUB_API int16_t rpc_emUnload(int16_t handle, int16_t session);
CALLHUB_API int16_t rpc_emDetach(int16_t handle, int16_t session);
/* A call to an extension module (class 1, or 2 for the priority form);
 * `request` stays with the caller. */
CALLHUB_API int16_t rpc_emCall(int16_t handle, uint16_t function, RpcParmList* request,
                               RpcParmList** reply, int16_t* status, int16_t session);
CALLHUB_API int16_t rpc_emPriorityCall(int16_t handle, uint16_t function, RpcParmList* request,
                                       RpcParmList** reply, int16_t* status, int16_t session);
/* Sets the session's error callback; RPC_S_NOSESSION for an unknown handle. */
CALLHUB_API int16_t d_set_dberr(RpcErrorCallback callback, uint32_t data, int16_t session);
/* Calls the session's callback for a status in -999..-1; returns `status`. */
CALLHUB_API int16_t chk_callback(int16_t status, int16_t session);
/* The session's last call result, or RPC_S_NOSESSION. */
CALLHUB_API int16_t ModRetCode(int16_t session);
/* Reports a failure to take a result; returns `status`. */
CALLHUB_API int16_t ModRPCError(const char* caller, int16_t position, int16_t status);
/* Reads dictionary item (`sel1`, `sel2`) of a database into `dest` and its
 * name into `name` (48 bytes, may be NULL). */
CALLHUB_API int16_t d_dict(int16_t sel1, int16_t sel2, void* dest, char* name, uint32_t db);

/* ---- Dictionary cache (kind 2: records, kind 3: fields). */

/* The cached descriptors of `key`; RPC_S_NOTFOUND when not cached. */
CALLHUB_API int16_t getCacheDD(int16_t kind, uint32_t key, uint16_t* count, uint16_t* size,
                               RpcParm** desc, uint32_t db);
/* Caches a copy of `*desc` (`count` entries) and points `*desc` at the copy;
 * `*size` receives the data size the first entry describes. */
CALLHUB_API int16_t putCacheDD(int16_t kind, uint32_t key, uint16_t count, uint16_t* size,
                               RpcParm** desc, uint32_t db);
CALLHUB_API void freeCacheDB(uint32_t db);
CALLHUB_API void freeCache(int16_t session);

/* Placeholders; always 0. */
CALLHUB_API int16_t rpc_getUserName(void* reserved);
CALLHUB_API int16_t rpc_getServerName(void);

/* ---- Server side of the codec. */

/* Decodes a request message (native when `sys_type` is 0, else portable)
 * from a copy of `message`: *module and *function from the implicit two,
 * *out the list with its cursor on the first argument (the caller frees it).
 * RPC_S_INVALID when the message does not start with two 16-bit values. */
CALLHUB_API int16_t rpc_srvDecodeRequest(const void* message, uint16_t length, uint16_t sys_type,
                                         uint8_t local_flags, RpcParmList** out,
                                         uint16_t* module, uint16_t* function);
/* A reply list with room for `results` values after the call result and the
 * function status. */
CALLHUB_API int16_t rpc_srvNewReply(uint16_t results, RpcParmList** out);
/* Sets the call result and status of `reply` and encodes it; *out is a new
 * basekit block of *length bytes (the caller frees it). */
CALLHUB_API int16_t rpc_srvEncodeReply(RpcParmList* reply, int16_t call_result, int16_t status,
                                       uint16_t sys_type, uint8_t local_flags, void** out,
                                       uint16_t* length);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(RpcParm) == 14, "a parameter entry is 14 bytes");
#else
_Static_assert(sizeof(RpcParm) == 14, "a parameter entry is 14 bytes");
#endif

#endif /* VAULTRIX_CALLHUB_H_ */
