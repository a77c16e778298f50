// Names of the return codes and texts of the client's transport statuses.
#include <cstdio>
#include <cstring>

#include "pipelink.h"
#include "transport.h"

namespace {

// Indexed directly by return code, so the entries must stay in the numeric order of the NCP_RC_
// values, without gaps.
constexpr const char* kCodeNames[] = {
    "NCP_RC_SUCCESS",
    "NCP_RC_INTERNAL_ERROR",
    "NCP_RC_INVALID_OPERATION",
    "NCP_RC_INVALID_MODE",
    "NCP_RC_INVALID_SERVER_NAME",
    "NCP_RC_INVALID_SESSION_ID",
    "NCP_RC_QUEUE_EMPTY",
    "NCP_RC_INVALID_MSG_SIZE",
    "NCP_RC_SESSION_DISCONNECTED",
    "NCP_RC_SESSIONS_EXCEEDED",
    "NCP_RC_NAME_SERVER_UNREACHABLE",
    "NCP_RC_INVALID_CONNECT_DATA",
    "NCP_RC_REMOTE_NODE_UNREACHABLE",
    "NCP_RC_SERVER_UNAVAILABLE",
    "NCP_RC_TRANSPORT_UNAVAILABLE",
    "NCP_RC_SESSION_REJECT",
    "NCP_RC_RESPONSE_NOT_RECEIVED",
    "NCP_RC_DATA_COMPLETE",
    "NCP_RC_DATA_INCOMPLETE",
    "NCP_RC_INVALID_PROTOCOL",
    "NCP_RC_SESSION_DISCONNECTING",
    "NCP_RC_INSUFF_NET_RESOURCES",
    "NCP_RC_NOT_IMPLEMENTED",
    "NCP_RC_WINDOWS_NOT_ACTIVE",
    "NCP_RC_QXDS_DEVICE_UNAVAILABLE",
    "NCP_RC_QXDS_INCOMPATIBLE_VER",
};
// Catches a missing or extra name when the last code stays the same, but not two names that are
// swapped.
static_assert(sizeof(kCodeNames) / sizeof(kCodeNames[0]) == NCP_RC_QXDS_INCOMPATIBLE_VER + 1);

struct StatusText {
  int status;
  const char* text;
};

// Looked up by status value, so the order here does not matter. The -2008 text is used as a printf
// format and its %ld must match the long passed to snprintf; the other texts are copied as they
// are.
constexpr StatusText kStatusTexts[] = {
    {-2000, "Failed to initialize NCP"},
    {-2001, "Invalid server name (syntax problem)"},
    {-2002, "Invalid connect data"},
    {-2003, "Remote node unreachable"},
    {-2004, "Name server unreachable"},
    {-2005, "Server unavailable (i.e., doesn't exist)"},
    {-2006, "Transport (on network) unavailable"},
    {-2007, "Session rejected connection"},
    {-2008, "NCP internal error: %ld"},
    {-2009, "The session is disconnected"},
    {-2010, "Invalid message size (NCP)"},
    {-2011, "Client was unable to grant memory"},
    {-2012, "Could not log on"},
};
constexpr int kInternalErrorStatus = -2008;
constexpr const char* kNoMessage = "No error message available";

// Copies at most size - 1 characters and a NUL.
void CopyCut(char* dest, std::size_t size, const char* text) {
  // A size of 0 must return here, since size - 1 would wrap to a huge length and the copy would
  // not be cut.
  if (!dest || size == 0) return;
  std::size_t len = std::strlen(text);
  // With size 8, "NCP_RC_SUCCESS" is cut to the 7 characters "NCP_RC_" and the NUL takes the last
  // byte.
  if (len > size - 1) len = size - 1;
  std::memcpy(dest, text, len);
  dest[len] = '\0';
}

}  // namespace

extern "C" {

void n_getRCString(char* dest, uint16_t* size, uint16_t code) {
  if (!dest || !size || *size == 0) return;
  // Zeroing the whole buffer first is what leaves an empty string for a code beyond the table. The
  // size is only read, so the caller does not learn the length of the text.
  std::memset(dest, 0, *size);
  if (code < sizeof(kCodeNames) / sizeof(kCodeNames[0])) CopyCut(dest, *size, kCodeNames[code]);
}

void n_ncperrinfo(char* dest, uint16_t* size, int16_t status) {
  if (!dest || !size || *size == 0) return;
  // Stays in place when no table entry matches, so an unknown status still yields a text.
  const char* text = kNoMessage;
  for (const StatusText& t : kStatusTexts) {
    if (t.status == status) text = t.text;
  }
  if (status == kInternalErrorStatus) {
    char formatted[64];
    // The system error is fetched when the text is asked for, not when the status arose. The fixed
    // part is 20 characters, so 64 bytes hold it with any 64-bit number; the cut to the caller's
    // size comes afterwards.
    std::snprintf(formatted, sizeof formatted, text,
                  static_cast<long>(pipelink::LastSystemError()));
    CopyCut(dest, *size, formatted);
    return;
  }
  CopyCut(dest, *size, text);
}

}  // extern "C"
