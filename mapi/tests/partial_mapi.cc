// A Simple MAPI library with one entry point missing (MAPIResolveName):
// what a program binding it must notice.
#include "vxmapi/mapi.h"

extern "C" {
// Hands out the fixed handle 1 whatever name, password or flags come in; the caller must supply a
// place for it.
MAPI_ULONG MAPILogon(MAPI_UIPARAM, char*, char*, MAPI_FLAGS, MAPI_ULONG, MAPI_LHANDLE* s) {
  *s = 1;
  return SUCCESS_SUCCESS;
}
// Accepts each handle, even one already logged off, since no session is recorded anywhere.
MAPI_ULONG MAPILogoff(MAPI_LHANDLE, MAPI_UIPARAM, MAPI_FLAGS, MAPI_ULONG) { return 0; }
MAPI_ULONG MAPISendMail(MAPI_LHANDLE, MAPI_UIPARAM, MapiMessage*, MAPI_FLAGS, MAPI_ULONG) {
  return 0;
}
MAPI_ULONG MAPISendDocuments(MAPI_UIPARAM, char*, char*, char*, MAPI_ULONG) { return 0; }
MAPI_ULONG MAPIFindNext(MAPI_LHANDLE, MAPI_UIPARAM, char*, char*, MAPI_FLAGS, MAPI_ULONG, char*) {
  return 0;
}
// Leaves the message pointer untouched, so a caller must initialise its own before testing it.
MAPI_ULONG MAPIReadMail(MAPI_LHANDLE, MAPI_UIPARAM, char*, MAPI_FLAGS, MAPI_ULONG, MapiMessage**) {
  return 0;
}
MAPI_ULONG MAPISaveMail(MAPI_LHANDLE, MAPI_UIPARAM, MapiMessage*, MAPI_FLAGS, MAPI_ULONG, char*) {
  return 0;
}
MAPI_ULONG MAPIDeleteMail(MAPI_LHANDLE, MAPI_UIPARAM, char*, MAPI_FLAGS, MAPI_ULONG) { return 0; }
// Nothing here allocates, so there is nothing to release.
MAPI_ULONG MAPIFreeBuffer(void*) { return 0; }
MAPI_ULONG MAPIAddress(MAPI_LHANDLE, MAPI_UIPARAM, char*, MAPI_ULONG, char*, MAPI_ULONG,
                       MapiRecipDesc*, MAPI_FLAGS, MAPI_ULONG, MAPI_ULONG*, MapiRecipDesc**) {
  return 0;
}
MAPI_ULONG MAPIDetails(MAPI_LHANDLE, MAPI_UIPARAM, MapiRecipDesc*, MAPI_FLAGS, MAPI_ULONG) {
  return 0;
}
}
