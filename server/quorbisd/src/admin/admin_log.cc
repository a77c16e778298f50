// What the server's log says of an administrative call: the function's
// name and the name of what it works on, taken from its first argument.
#include <cstring>
#include <iterator>

#include "admin_functions.h"
#include "plat/text.h"

namespace quorbis {
namespace {

// `name_size`: the record's leading name field (a record argument), 0 for
// a text argument, -1 for nothing to show. Only that field of a record is
// read: the user record carries a password after it.
struct Described {
  std::uint16_t number;
  const char* name;
  int name_size;
};
constexpr Described kDescribed[] = {
    {7, "s_dbAdd", 10},           {8, "s_devAdd", 10},         {10, "s_userAdd", 15},
    {12, "s_configModify", -1},   {13, "s_dbModify", 10},      {14, "s_devModify", 10},
    {15, "s_emModify", 12},       {16, "s_userModify", 15},    {17, "s_clrshutdown", -1},
    {18, "s_backupAdd", 0},       {19, "s_backupIgnoreAdd", 0}, {20, "s_dbDel", 0},
    {21, "s_devDel", 0},          {22, "s_emDel", 0},          {23, "s_userDel", 0},
    {24, "s_loginDisable", -1},   {25, "s_loginEnable", -1},   {27, "s_familyAdd", 8},
    {28, "s_familyModify", 8},    {29, "s_familyDel", 8},      {30, "s_familyMemAdd", 0},
    {31, "s_familyMemDel", 0},    {39, "s_dbInit", 0},         {40, "s_dbInitfile", -1},
    {41, "s_recvfile", 0},        {42, "s_sendfile", 0},       {55, "s_backupStampVerify", 0},
    {59, "s_dbUserAdd", 0},       {60, "s_dbUserDel", 0},      {65, "s_dbClone", 0},
    {67, "s_setMinFreeSpace", -1}, {68, "s_iniSet", 0},        {70, "s_iniSetPrivate", 0},
    {kFnBackup, "backup", 0},     {kFnCheck, "check", 0},      {kFnSessions, "sessions", -1},
    {kFnDatabaseSizes, "database sizes", -1},
};

}  // namespace

std::string DescribeAdminCall(std::uint16_t function, RpcParmList* request) {
  const Described* d = nullptr;
  for (const Described& e : kDescribed)
    if (e.number == function) d = &e;
  if (!d) return "function " + std::to_string(function);
  std::string text = d->name;
  if (d->name_size < 0 || !request) return text;
  // The first argument, looked at without taking it.
  const std::uint16_t cursor = request->cursor;
  std::uint16_t code = 0, bytes = 0;
  const char* data = nullptr;
  if (rpc_peekNextParm(request, nullptr, &code, nullptr, nullptr, &bytes) == 0 &&
      (code == RPC_T_STRING || code == RPC_T_BYTES || code == RPC_T_STRUCT) &&
      rpc_getParm(request, &data, nullptr) == 0 && data) {
    std::size_t limit = d->name_size > 0 ? std::min<std::size_t>(bytes, static_cast<std::size_t>(d->name_size))
                                         : bytes;
    if (code == RPC_T_STRING || d->name_size > 0) {
      std::string name(data, strnlen(data, limit));
      if (!name.empty()) text += " \"" + plat::EscapeControl(name) + "\"";
    }
  }
  request->cursor = cursor;
  return text;
}

}  // namespace quorbis
