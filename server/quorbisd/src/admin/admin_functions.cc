/*
 * Maps a function number to the handler that answers it and to who may call it. The table is fixed
 * at compile time, and FindAdminFunction looks a number up in it by binary search. The lookup
 * neither runs the handler nor checks the caller: an entry only states who is allowed, so whoever
 * gets one has to compare `who` with the caller before calling the handler.
 */
#include "admin_functions.h"

#include <algorithm>
#include <iterator>

namespace quorbis {
namespace {

using namespace admin;
constexpr Who A = Who::kAdministrator;
constexpr Who E = Who::kAnyone;

// By number. Changes need an administrator; reads are open to every user
// who logged in. Function 9 (s_emAdd) is the session's own (administrators
// only as well); s_userModify lets an ordinary user change the own password
// and nothing else (the handler checks).
constexpr AdminFunction kFunctions[] = {
    {7, A, DbAdd},             {8, A, DevAdd},           {10, A, UserAdd},
    {12, A, ConfigModify},     {13, A, DbModify},        {14, A, DevModify},
    {15, A, EmModify},         {16, E, UserModify},      {17, A, ClrShutdown},
    {18, A, BackupAdd},        {19, A, BackupIgnoreAdd}, {20, A, DbDel},
    {21, A, DevDel},           {22, A, EmDel},           {23, A, UserDel},
    {24, A, LoginDisable},     {25, A, LoginEnable},     {26, E, ErrInfo},
    {27, A, FamilyAdd},        {28, A, FamilyModify},    {29, A, FamilyDel},
    {30, A, FamilyMemAdd},     {31, A, FamilyMemDel},    {32, E, BackupGet},
    {33, E, ConfigGet},        {34, E, DbGet},           {35, E, DevGet},
    {36, E, EmGet},            {37, E, FamilyGet},       {38, E, UserGet},
    {39, A, DbInit},           {40, A, DbInitfile},      {41, A, RecvFile},
    {42, A, SendFile},         {43, E, ShowBackups},     {44, E, ShowDbs},
    {45, E, ShowDbFiles},      {46, E, ShowDbUsers},     {47, E, ShowDevs},
    {48, E, ShowEms},          {49, E, ShowFamilys},     {50, E, ShowFamilyMems},
    {51, E, ShowBackupIgnores}, {53, E, ShowUserDbs},    {54, E, ShowUsers},
    {55, A, BackupStampVerify}, {56, E, Statistics},     {57, E, SystemLogWrite},
    {58, E, SystemLogOptWrite}, {59, A, DbUserAdd},      {60, A, DbUserDel},
    {61, E, DbUserGet},        {62, E, GetDbdFilenames}, {64, E, Version},
    {65, A, DbClone},          {66, E, DiskFreeSpace},   {67, A, SetMinFreeSpace},
    {68, A, IniSet},           {69, E, IniGet},          {70, A, IniSetPrivate},
    {71, E, IniGetPrivate},
    {kFnBackup, A, Backup},    {kFnCheck, A, Check},     {kFnSessions, A, Sessions},
    {kFnDatabaseSizes, A, DatabaseSizes},
};

}  // namespace

const AdminFunction* FindAdminFunction(std::uint16_t number) {
  // The search is right only while the numbers ascend, so a new row goes in at its place by
  // number. The kFn rows stand last because 80 to 83 follow 71.
  auto it = std::lower_bound(std::begin(kFunctions), std::end(kFunctions), number,
                             [](const AdminFunction& f, std::uint16_t n) { return f.number < n; });
  // lower_bound gives the first entry not below the number, which need not be equal: 52 lands on
  // 53 and 84 on the end, and both give null. The end is tested first because it must not be
  // dereferenced.
  return it != std::end(kFunctions) && it->number == number ? it : nullptr;
}

}  // namespace quorbis
