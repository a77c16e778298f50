// The stubs that change the server.
#include <cstring>

#include "admin_call.h"
#include "basekit.h"
#include "records.h"
#include "sysops.h"

using namespace sysops;

namespace {

// Function numbers within module 0, which the server uses to pick the operation. The gaps, such as
// 26 and 32 to 38, are taken by the reading stubs, so a new number must be checked against both
// lists.
enum : uint16_t {
  kFnDbAdd = 7, kFnDevAdd = 8, kFnEmAdd = 9, kFnUserAdd = 10, kFnConfigModify = 12,
  kFnDbModify = 13, kFnDevModify = 14, kFnEmModify = 15, kFnUserModify = 16,
  kFnClrShutdown = 17, kFnBackupAdd = 18, kFnBackupIgnoreAdd = 19, kFnDbDel = 20, kFnDevDel = 21,
  kFnEmDel = 22, kFnUserDel = 23, kFnLoginDisable = 24, kFnLoginEnable = 25, kFnFamilyAdd = 27,
  kFnFamilyModify = 28, kFnFamilyDel = 29, kFnFamilyMemAdd = 30, kFnFamilyMemDel = 31,
  kFnDbInit = 39, kFnDbInitfile = 40, kFnBackupStampVerify = 55, kFnSystemLogWrite = 57,
  kFnSystemLogOptWrite = 58, kFnDbUserAdd = 59, kFnDbUserDel = 60, kFnDbClone = 65,
  kFnSetMinFreeSpace = 67, kFnIniSet = 68, kFnIniSetPrivate = 70,
};

// Refuses a null name before any list is allocated. Change supplies the session id for the closing
// "%hu", so callers pass the name alone.
int16_t NamedChange(const char* caller, uint16_t function, const char* name, int16_t session) {
  if (!name) return RPC_S_NULLARG;
  return Change(caller, function, session, "%s %hu", name);
}

// The two names travel in the order given, so a caller that swaps them sends a different request.
int16_t PairChange(const char* caller, uint16_t function, const char* a, const char* b,
                   int16_t session) {
  if (!a || !b) return RPC_S_NULLARG;
  return Change(caller, function, session, "%s %s %hu", a, b);
}

// The system log calls carry the text alone, as priority calls.
int16_t LogWrite(const char* caller, uint16_t function, const char* text, int16_t session) {
  int16_t rc = 0;
  // One parameter, since no session id is added to the list; the session still goes to CallAdmin
  // to select the connection.
  RpcParmList* list = NewRequest(1, &rc);
  if (!list) return rc;
  // A null text is sent as an empty string rather than refused.
  if (rpc_PutParms(list, caller, "%s", text ? text : "") != RPC_S_OKAY) return ParmListErr(list, caller);
  return CallAdmin(function, kClassPriority, session, list);
}

// A database record and its file entries; two or more entries go as an
// array in the portable form (s_dbModify as s_dbAdd, so both store the same).
int16_t DatabaseChange(const char* caller, uint16_t function, const SysDatabase* db,
                       const SysDbFile* files, uint16_t length, int16_t session) {
  if (!db || (!files && length)) return RPC_S_NULLARG;
  const uint16_t entries = length / sizeof(SysDbFile);
  RpcParm* desc = nullptr;
  if (entries >= 2) {
    desc = static_cast<RpcParm*>(rm_getMemory(sizeof kDbFileDesc, 0));
    if (!desc) return RPC_S_NOMEMORY;
    std::memcpy(desc, kDbFileDesc, sizeof kDbFileDesc);
    desc[0].type |= RPC_F_ARRAY;
    desc[0].count = entries;
  }
  int16_t rc = 0;
  RpcParmList* list = NewRequest(4, &rc);
  if (!list) {
    rm_freeMemory(desc, 0);
    return rc;
  }
  PutRecord(session, list, db, sizeof *db, kDatabaseDesc);
  int16_t type = 0;
  if (RemoteType(session, &type) == RPC_S_OKAY && type == 0)
    rpc_putParm(list, RPC_T_BYTES, files, length);
  else
    PutRecord(session, list, files, length, desc ? desc : kDbFileDesc);
  const char* format = function == kFnDbAdd ? "%hd %hu" : "%hu %hu";
  if (rpc_PutParms(list, caller, format, static_cast<int>(length), rpc_remoteSess(session)) !=
      RPC_S_OKAY) {
    rm_freeMemory(desc, 0);
    return ParmListErr(list, caller);
  }
  rc = CallAdmin(function, kClassNormal, session, list);
  rm_freeMemory(desc, 0);
  return rc;
}

}  // namespace

extern "C" {

int16_t s_dbAdd(const SysDatabase* db, const SysDbFile* files, int16_t length, int16_t session) {
  if (length < 0) return RPC_S_NULLARG;
  return DatabaseChange("s_dbAdd", kFnDbAdd, db, files, static_cast<uint16_t>(length), session);
}

int16_t s_dbModify(const SysDatabase* db, const SysDbFile* files, uint16_t length, int16_t session) {
  return DatabaseChange("s_dbModify", kFnDbModify, db, files, length, session);
}

int16_t s_devAdd(const SysDevice* d, int16_t session) {
  // sizeof takes the size from the type without reading through the pointer, so a null record gets
  // as far as RecordChange, which answers RPC_S_NULLARG. The other record stubs below rely on the
  // same thing. Size and descriptor must belong to the same structure, because the server's type
  // decides which of them is used.
  return RecordChange("s_devAdd", kFnDevAdd, session, d, sizeof *d, kDeviceDesc);
}
int16_t s_emAdd(const SysExtModule* m, int16_t session) {
  return RecordChange("s_emAdd", kFnEmAdd, session, m, sizeof *m, kExtModuleDesc);
}
int16_t s_userAdd(const SysUser* u, int16_t session) {
  return RecordChange("s_userAdd", kFnUserAdd, session, u, sizeof *u, kUserDesc);
}
int16_t s_configModify(const SysConfig* c, int16_t session) {
  return RecordChange("s_configModify", kFnConfigModify, session, c, sizeof *c, kConfigDesc);
}
int16_t s_devModify(const SysDevice* d, int16_t session) {
  return RecordChange("s_devModify", kFnDevModify, session, d, sizeof *d, kDeviceDesc);
}
int16_t s_emModify(const SysExtModule* m, int16_t session) {
  return RecordChange("s_emModify", kFnEmModify, session, m, sizeof *m, kExtModuleDesc);
}
int16_t s_userModify(const SysUser* u, int16_t session) {
  return RecordChange("s_userModify", kFnUserModify, session, u, sizeof *u, kUserDesc);
}
int16_t s_familyAdd(const SysFamily* f, int16_t session) {
  return RecordChange("s_familyAdd", kFnFamilyAdd, session, f, sizeof *f, kFamilyDesc);
}
int16_t s_familyModify(const SysFamily* f, int16_t session) {
  return RecordChange("s_familyModify", kFnFamilyModify, session, f, sizeof *f, kFamilyDesc);
}
// Deleting a family sends the whole record, unlike the deletions below, which send just a name.
int16_t s_familyDel(const SysFamily* f, int16_t session) {
  return RecordChange("s_familyDel", kFnFamilyDel, session, f, sizeof *f, kFamilyDesc);
}

// With no arguments of its own, Change builds a list of one parameter, the session id that fills
// "%hu".
int16_t s_clrshutdown(int16_t session) { return Change("s_clrshutdown", kFnClrShutdown, session, "%hu"); }
int16_t s_loginDisable(int16_t session) { return Change("s_loginDisable", kFnLoginDisable, session, "%hu"); }
int16_t s_loginEnable(int16_t session) { return Change("s_loginEnable", kFnLoginEnable, session, "%hu"); }

int16_t s_backupAdd(const char* name, int16_t session) {
  return NamedChange("s_backupAdd", kFnBackupAdd, name, session);
}
int16_t s_dbDel(const char* name, int16_t session) { return NamedChange("s_dbDel", kFnDbDel, name, session); }
int16_t s_devDel(const char* name, int16_t session) { return NamedChange("s_devDel", kFnDevDel, name, session); }
int16_t s_emDel(const char* name, int16_t session) { return NamedChange("s_emDel", kFnEmDel, name, session); }
int16_t s_userDel(const char* name, int16_t session) {
  return NamedChange("s_userDel", kFnUserDel, name, session);
}
int16_t s_dbInit(const char* name, int16_t session) { return NamedChange("s_dbInit", kFnDbInit, name, session); }

int16_t s_backupIgnoreAdd(const char* name, const SysBackupIgnore* ignore, int16_t session) {
  if (!name || !ignore) return RPC_S_NULLARG;
  int16_t rc = 0;
  // Built by hand because Change can add only what a format describes, and a record needs
  // PutRecord. The three parameters are the name, the record and the session id, in that order.
  RpcParmList* list = NewRequest(3, &rc);
  if (!list) return rc;
  rpc_PutParms(list, "s_backupIgnoreAdd", "%s", name);
  PutRecord(session, list, ignore, sizeof *ignore, kBackupIgnoreDesc);
  // The one check for the whole list: the results of the earlier additions are not looked at, so
  // this has to remain the last one.
  if (rpc_PutParms(list, "s_backupIgnoreAdd", "%hu", rpc_remoteSess(session)) != RPC_S_OKAY)
    return ParmListErr(list, "s_backupIgnoreAdd");
  return CallAdmin(kFnBackupIgnoreAdd, kClassNormal, session, list);
}

int16_t s_familyMemAdd(const char* family, const char* member, int16_t session) {
  return PairChange("s_familyMemAdd", kFnFamilyMemAdd, family, member, session);
}
int16_t s_familyMemDel(const char* family, const char* member, int16_t session) {
  return PairChange("s_familyMemDel", kFnFamilyMemDel, family, member, session);
}

int16_t s_dbInitfile(int16_t file, int16_t session) {
  // Variable arguments promote a 16-bit value to int anyway; the cast spells that out for "%hd".
  return Change("s_dbInitfile", kFnDbInitfile, session, "%hd %hu", static_cast<int>(file));
}

int16_t s_backupStampVerify(const char* name, uint32_t stamp, int16_t value, int16_t session) {
  if (!name) return RPC_S_NULLARG;
  // Change sizes the list from its arguments: name, stamp and value make three, and the session id
  // makes four. Each argument added here needs its own conversion before the final "%hu".
  return Change("s_backupStampVerify", kFnBackupStampVerify, session, "%s %lu %hd %hu", name, stamp,
                static_cast<int>(value));
}

int16_t s_systemLogWrite(const char* text, int16_t session) {
  return LogWrite("s_systemLogWrite", kFnSystemLogWrite, text, session);
}
int16_t s_systemLogOptWrite(const char* text, int16_t session) {
  return LogWrite("s_systemLogOptWrite", kFnSystemLogOptWrite, text, session);
}

int16_t s_dbUserAdd(const char* db, const char* user, int16_t rights, int16_t value, int16_t session) {
  // Both names are required here, while rights and value are passed on without a range check.
  if (!db || !user) return RPC_S_NULLARG;
  return Change("s_dbUserAdd", kFnDbUserAdd, session, "%s %s %hd %hd %hu", db, user,
                static_cast<int>(rights), static_cast<int>(value));
}

int16_t s_dbUserDel(const char* db, const char* user, int16_t session) {
  // Only db is refused when null; user is handed to rpc_PutParms as given.
  if (!db) return RPC_S_NULLARG;
  return Change("s_dbUserDel", kFnDbUserDel, session, "%s %s %hu", db, user);
}

int16_t s_dbClone(const char* source, const char* target, const char* device, int16_t value,
                  int16_t session) {
  return Change("s_dbClone", kFnDbClone, session, "%s %s %s %hd %hu", source, target, device,
                static_cast<int>(value));
}

int16_t s_setMinFreeSpace(double bytes, int16_t session) {
  int16_t rc = 0;
  // Uses its own list instead of Change, because Change sends each call as kClassNormal and this
  // one goes out as kClassPriority. The two parameters are the byte count, as a double, and the
  // session id.
  RpcParmList* list = NewRequest(2, &rc);
  if (!list) return rc;
  if (rpc_PutParms(list, "s_setMinFreeSpace", "%f %hu", bytes, rpc_remoteSess(session)) != RPC_S_OKAY)
    return ParmListErr(list, "s_setMinFreeSpace");
  return CallAdmin(kFnSetMinFreeSpace, kClassPriority, session, list);
}

int16_t s_iniSet(const char* section, const char* key, const char* value, int16_t session) {
  return Change("s_iniSet", kFnIniSet, session, "%s %s %s %hu", section, key, value);
}

int16_t s_iniSetPrivate(const char* file, const char* section, const char* key, const char* value,
                        const char* reserved, int16_t session) {
  // Five texts and the session id make six parameters. The file goes first here, whereas
  // s_iniGetPrivate sends it after the flag, so the two formats cannot be swapped. The reserved
  // text is transmitted like the others.
  return Change("s_iniSetPrivate", kFnIniSetPrivate, session, "%s %s %s %s %s %hu", file, section, key,
                value, reserved);
}

}  // extern "C"
