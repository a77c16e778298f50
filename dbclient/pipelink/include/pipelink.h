/* pipelink: the network layer (NCP) under the database client's remote calls.
 *
 * Sessions are named-pipe connections to the database server. A transaction
 * sends one request message and reads one reply message, both carried in
 * packets of at most NCP_MAX_DATA data bytes behind a 6-byte header:
 *
 *   offset 0  1 byte   packet type (NCP_PKT_DATA, NCP_PKT_DISCONNECT)
 *   offset 1  1 byte   call class (NCP_CLASS_NORMAL, NCP_CLASS_PRIORITY)
 *   offset 2  2 bytes  total length of the whole message, little-endian
 *   offset 4  2 bytes  data bytes in this packet, little-endian
 *   offset 6           the data
 *
 * One context per process, one transfer buffer, no locking: one thread uses
 * the transport at a time. Results are NCP return codes (NCP_RC_...). */
#ifndef VAULTRIX_PIPELINK_H_
#define VAULTRIX_PIPELINK_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PIPELINK_API __attribute__((visibility("default")))

/* Return codes. */
#define NCP_RC_SUCCESS 0
#define NCP_RC_INTERNAL_ERROR 1
#define NCP_RC_INVALID_OPERATION 2
#define NCP_RC_INVALID_MODE 3
#define NCP_RC_INVALID_SERVER_NAME 4
#define NCP_RC_INVALID_SESSION_ID 5
#define NCP_RC_QUEUE_EMPTY 6
#define NCP_RC_INVALID_MSG_SIZE 7
#define NCP_RC_SESSION_DISCONNECTED 8
#define NCP_RC_SESSIONS_EXCEEDED 9
#define NCP_RC_NAME_SERVER_UNREACHABLE 10
#define NCP_RC_INVALID_CONNECT_DATA 11
#define NCP_RC_REMOTE_NODE_UNREACHABLE 12
#define NCP_RC_SERVER_UNAVAILABLE 13
#define NCP_RC_TRANSPORT_UNAVAILABLE 14
#define NCP_RC_SESSION_REJECT 15
#define NCP_RC_RESPONSE_NOT_RECEIVED 16
#define NCP_RC_DATA_COMPLETE 17
#define NCP_RC_DATA_INCOMPLETE 18
#define NCP_RC_INVALID_PROTOCOL 19
#define NCP_RC_SESSION_DISCONNECTING 20
#define NCP_RC_INSUFF_NET_RESOURCES 21
#define NCP_RC_NOT_IMPLEMENTED 22
#define NCP_RC_WINDOWS_NOT_ACTIVE 23
#define NCP_RC_QXDS_DEVICE_UNAVAILABLE 24
#define NCP_RC_QXDS_INCOMPATIBLE_VER 25

/* n_init modes: only the named-pipe client is built. */
#define NCP_MODE_CLIENT 3
#define NCP_MODE_SERVER 4

/* Packets. */
#define NCP_PKT_DATA 0
#define NCP_PKT_DISCONNECT 2
#define NCP_CLASS_NORMAL 1
#define NCP_CLASS_PRIORITY 2
#define NCP_HEADER_SIZE 6
#define NCP_MAX_DATA 8000
#define NCP_PACKET_SIZE 8006  /* the transfer buffer: header and the most data */
#define NCP_MAX_MESSAGE 65000 /* the largest reply n_getBuf allows */

/* The address buffer of NnmsGetServerAddress: 16 characters and a NUL. */
#define NCP_ADDRESS_SIZE 17
/* A local or server name of n_getServerList: 12 characters and a NUL. */
#define NCP_SERVER_NAME_SIZE 13

/* Creates the process's transport context. `local_name` may be "name@host",
 * which makes "\\host" the name-server text. `max_sessions` is the number of
 * session slots; `mode` must be NCP_MODE_CLIENT; the buffer sizes are
 * accepted and have no lasting effect. NCP_RC_INVALID_OPERATION when a
 * context exists, NCP_RC_INVALID_MODE for another mode. Reads LNNAME and
 * QDS_MAX_SESSIONS (rm_getenv). */
PIPELINK_API uint16_t n_init(const char* local_name, uint16_t max_sessions, uint8_t mode,
                             const char* name_server, uint16_t send_buffer_size,
                             uint16_t receive_buffer_size);

/* Opens a session to the server's pipe, trying in order "\\node\PIPE\server"
 * (node given, else RNNAME, 1 retry), "\\.\PIPE\server" (1 retry) and
 * "\\address\PIPE\server" (`retries` retries); a busy pipe is waited for and
 * tried again. A node (given or RNNAME) that is another machine and cannot
 * be reached ends the login with its failure: the local pipe never stands
 * in for another machine's. Stores the session number. NCP_RC_SESSIONS_EXCEEDED without a
 * free slot, NCP_RC_SERVER_UNAVAILABLE when the pipe stayed busy,
 * NCP_RC_SESSION_REJECT when it refused access, NCP_RC_INTERNAL_ERROR for
 * any other failure (also an unreachable machine). */
PIPELINK_API uint16_t n_login(const char* server_name, const char* node_name,
                              uint16_t* session, uint16_t retries, uint32_t reserved);

/* Sends `request` (`request_length` bytes, the call class in every packet)
 * and reads the reply into a new buffer, stored with its length; the caller
 * frees it with n_freeBuf. NCP_RC_INVALID_SESSION_ID for a number not below
 * the maximum, NCP_RC_INVALID_OPERATION for a slot not open and idle,
 * NCP_RC_INVALID_MSG_SIZE for a request above NCP_MAX_MESSAGE (nothing is
 * sent) or a reply total of 0 or above it, NCP_RC_INTERNAL_ERROR for a pipe
 * failure or a malformed reply (then the rest of that reply is read and
 * dropped, and the session stays open).
 *
 * Time-outs: the reply must begin within QDS_REPLY_TIMEOUT seconds (default
 * NCP_REPLY_TIMEOUT_DEFAULT) and each further packet follow within
 * QDS_PACKET_TIMEOUT seconds (default NCP_PACKET_TIMEOUT_DEFAULT); both
 * settings (rm_getenv, 1 to 86400) are read by n_init. A reply that misses
 * them gives NCP_RC_SESSION_DISCONNECTED: the session is closed, and every
 * later n_trans on it gives the same at once, until n_logout frees it.
 *
 * Only a reply to this request is taken: packets already waiting when it is
 * sent are dropped, and after a reply that went wrong the session is first
 * put back in step with an echo message (four zero bytes, then a number and
 * "NCP-SYNC"), which the server sends back; everything before that echo is
 * dropped. */
#define NCP_REPLY_TIMEOUT_DEFAULT 300 /* seconds */
#define NCP_PACKET_TIMEOUT_DEFAULT 30 /* seconds */
PIPELINK_API uint16_t n_trans(const void* request, uint16_t request_length, void** reply,
                              uint16_t* reply_length, uint16_t session, uint8_t call_class,
                              uint32_t reserved);

/* Sends the disconnect packet and closes the session.
 * NCP_RC_INVALID_SESSION_ID for a session that is not open and idle;
 * NCP_RC_SESSION_DISCONNECTED (and the session is freed) for one a reply
 * time-out has already closed. */
PIPELINK_API uint16_t n_logout(uint16_t session);

/* Closes every open session (without a disconnect packet) and destroys the
 * context. NCP_RC_INVALID_OPERATION without a context. */
PIPELINK_API uint16_t n_term(void);

/* A message buffer of `size` bytes (1 to NCP_MAX_MESSAGE, else
 * NCP_RC_INVALID_MSG_SIZE) from rm_getMemory. */
PIPELINK_API uint16_t n_getBuf(uint16_t size, void** buffer);
/* Frees a message buffer; always NCP_RC_SUCCESS. */
PIPELINK_API uint16_t n_freeBuf(void* buffer);

/* The server's data representation for the session: 0 (the client's own)
 * unless the session reached a host that the platform's pipe host map gives
 * a "<host>.SystemType" value. */
PIPELINK_API uint16_t n_getRemoteSysType(uint16_t session, uint8_t* system_type);

/* With LNNAME set, one new NCP_SERVER_NAME_SIZE-byte name (its first 12
 * characters; free with rm_freeMemory) and a count of 1; otherwise a count
 * of 0 and `*list` untouched. Always NCP_RC_SUCCESS. */
PIPELINK_API uint16_t n_getServerList(uint32_t reserved, char** list, uint16_t* count);

/* The address of `server_name`: the name itself, at most 16 characters,
 * into `address` (NCP_ADDRESS_SIZE bytes). Always NCP_RC_SUCCESS. */
PIPELINK_API uint16_t NnmsGetServerAddress(const char* name_server, const char* server_name,
                                           char* address);

/* The name of return code `code` ("NCP_RC_SUCCESS" ...) into `dest` of
 * `*size` bytes, cut to fit; empty for an unknown code. */
PIPELINK_API void n_getRCString(char* dest, uint16_t* size, uint16_t code);

/* The text of a client transport status (-2000 ... -2012) into `dest` of
 * `*size` bytes, cut to fit; -2008 includes the last system error. */
PIPELINK_API void n_ncperrinfo(char* dest, uint16_t* size, int16_t status);

#ifdef __cplusplus
}
#endif

#endif /* VAULTRIX_PIPELINK_H_ */
