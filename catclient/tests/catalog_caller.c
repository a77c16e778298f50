/* A program of the backup product written in C against libcatclient.so,
 * for the tests of what such a caller meets:
 *   catalog_caller fork-register NAME1 NAME2
 *       uses the library, holds a session and forks two children (no
 *       exec) that register tape NAME1 and NAME2 at once and find them; the
 *       parent then finds both on the session it held across the forks
 *   catalog_caller refused
 *       (run where the library cannot load) calls every function and
 *       prints "function result" for each
 *   catalog_caller module
 *       the module calls with zero handles, and VXDBemGetDiskSpace through
 *       a declaration of its own argument list, each as "function result"
 * Exit code 0 when every step went as the caller expects, 1 when one did
 * not (its name on standard error), 2 for a usage error. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "callhub.h"
#include "catclient.h"
#include "recstub.h"

/* Each process has its own count. A forked child starts with a copy of the parent's, so a failure
   noted before the fork makes the child exit 1 too, while a child's own failures reach the parent
   only through its exit code. */
static int failures = 0;

/* Notes a failure and goes on, so one run names every step that failed. It does not stop the
   caller, so a value needed after a failed check has to be tested again. */
static void Check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "failed: %s\n", what);
    ++failures;
  }
}

/* The zeroed record supplies the NUL after a short name; a name that fills the field is cut there
   and stored without one. Lookups must pass the identifiers 1 and 1 set here. */
static VXDBTapeRegistration Tape(const char* name) {
  VXDBTapeRegistration t;
  memset(&t, 0, sizeof t);
  memcpy(t.name, name, strnlen(name, sizeof t.name));
  t.id_a = 1;
  t.id_b = 1;
  t.time1 = 1000000000;
  return t;
}

/* A child of the forking daemon: its tape, found again; the suspension's
 * handle of its parent raised and lowered. */
static int Child(const char* name, void* backup_db) {
  VXDBTapeRegistration t = Tape(name);
  VXDBTapeRecord found;
  memset(&found, 0, sizeof found);
  Check(VXDBRegisterTape(&t) == 0, "child: VXDBRegisterTape");
  Check(VXDBGetTapeInfo(NULL, name, 1, 1, &found) == 0, "child: VXDBGetTapeInfo");
  /* The comparison is bounded by the field because a stored name may fill it without a NUL. As the
     record was zeroed, a tape number of 0 shows that the call filled in nothing. */
  Check(found.tape_number != 0 && strncmp(found.name, name, sizeof found.name) == 0, "child: the record found");
  /* The pointer was taken before the fork and still holds here because the child has a copy of the
     parent's memory; an exec would lose it. Each child raises before it lowers, so with both
     running the count covers every lowering and a wait of 0 is enough. */
  Check(VXDBRaiseDBSemaphore(backup_db, 1, NULL) == 0, "child: raise with the parent's handle");
  Check(VXDBLowerDBSemaphore(backup_db, 0) == 0, "child: lower with the parent's handle");
  return failures ? 1 : 0;
}

static int ForkRegister(const char* names[2]) {
  /* Taken before the forks, so that both children inherit this handle instead of opening their
     own. */
  void* backup_db = VXDBGetDBSemaphoreHandle();
  Check(backup_db != NULL, "VXDBGetDBSemaphoreHandle");
  VXDBTapeRecord none;
  /* Status 2 is the expected answer for an unknown tape, so this mode needs a catalog without
     NAME1; a second run on the same catalog fails here. The record is not read afterwards. */
  Check(VXDBGetTapeInfo(NULL, names[0], 1, 1, &none) == 2, "parent: the tape is not there yet");
  int16_t held = 0;
  Check(VXDBLogin(&held) == 0, "parent: VXDBLogin");
  pid_t children[2];
  for (int i = 0; i < 2; ++i) {
    /* Output still buffered at the fork would be copied into the child and written a second time
       when its exit() flushes. */
    fflush(NULL);
    children[i] = fork();
    /* The child has to end here. If it fell through, it would go round the loop and fork children
       of its own. */
    if (children[i] == 0) exit(Child(names[i], backup_db));
    Check(children[i] > 0, "fork");
  }
  for (int i = 0; i < 2; ++i) {
    int status = 0;
    /* After a failed fork the entry is -1, and waitpid(-1) would reap whichever child ended first,
       so it is skipped. Its status then stays 0 and passes the next check, but the failed fork has
       already been counted. */
    if (children[i] > 0) Check(waitpid(children[i], &status, 0) == children[i], "waitpid");
    /* A child killed by a signal fails WIFEXITED, so a crash counts as a failure just as exit code
       1 does. */
    Check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "a child's calls");
  }
  /* Runs only after both children have ended, so their registrations are complete. It uses the
     session from before the forks, which shows that the children's use and exit did not break it. */
  for (int i = 0; i < 2; ++i) {
    VXDBTapeRecord found;
    memset(&found, 0, sizeof found);
    Check(VXDBGetTapeRecord(held, names[i], 1, 1, &found) == 0 && found.tape_number != 0,
          "parent: the child's tape on the session held across the forks");
  }
  Check(s_logout(held) == 0, "parent: s_logout");
  return failures ? 1 : 0;
}

/* Results are widened to long, so a negative 16-bit status still prints as a negative number. */
static void Say(const char* function, long result) { printf("%s %ld\n", function, result); }
/* `count` is read after the call that fills it. */
static void SayList(const char* function, const void* block, const uint32_t* count) {
  /* The caller passes &n because C does not fix the order in which arguments are evaluated:
     passing n itself could print the value from before the call. Without a count, 0 is printed. */
  printf("%s %s %lu\n", function, block ? "block" : "null", count ? (unsigned long)*count : 0ul);
  /* The block belongs to the caller, so it is released here, and the call is made for a null block
     as well. The cast only drops the const. */
  VXDBFreeList((void*)block);
}

/* Every function of the library that failed to load. What they would
 * store is named "REFUSED..." so the test can look for it. */
static int Refused(void) {
  /* A session of the runtime's own, as a caller with one would have. */
  int16_t s = 0;
  /* The session and databases are real, so that a call below is not turned away for a bad session
     or database. Only these checks decide the exit code of this mode; the printed results are left
     to the reader of the output. */
  Check(s_login("VAULTRIX", "admin", "mantle", &s) == 0, "s_login");
  uint32_t strings = 0, data = 0, tapes = 0;
  Check(d_open("vxobject", "s", s, &strings) == 0, "d_open vxobject");
  Check(d_open("vxtpsdat", "s", s, &data) == 0, "d_open vxtpsdat");
  Check(d_open("vxtape", "s", s, &tapes) == 0, "d_open vxtape");

  int16_t session = 77;
  Say("VXDBIsRunning", VXDBIsRunning());
  Say("VXDBConnectToDBServer", VXDBConnectToDBServer());
  Say("VXDBLogin", VXDBLogin(&session));
  Say("VXDBLoginToComputer", VXDBLoginToComputer(NULL, &session));
  Say("VXDBShutDownServer", VXDBShutDownServer());
  /* A pointer would differ from run to run, so only 1 for a handle or 0 for none is printed. */
  Say("VXDBGetDBSemaphoreHandle", VXDBGetDBSemaphoreHandle() != NULL);
  Say("VXDBRaiseDBSemaphore", VXDBRaiseDBSemaphore(VXDBGetDBSemaphoreHandle(), 1, NULL));
  Say("VXDBLowerDBSemaphore", VXDBLowerDBSemaphore(VXDBGetDBSemaphoreHandle(), 0));

  /* The text starts as "x" so that the printed length tells two outcomes apart: 1 when the
     function left it alone, 0 when it emptied it. */
  char text[64] = "x";
  Say("VXDBGetNameID", VXDBGetNameID(data, "REFUSEDNAME"));
  Say("VXDBGetNameIDNoLock", VXDBGetNameIDNoLock(data, "REFUSEDNAME"));
  Say("VXDBGetNameIDOnly", VXDBGetNameIDOnly(data, "REFUSEDNAME"));
  Say("VXDBGetName", (long)strlen(VXDBGetName(data, 1, text, sizeof text)));
  Say("VXDBGetStringID", VXDBGetStringID(strings, "REFUSEDSTRING"));
  Say("VXDBGetStringIDOnly", VXDBGetStringIDOnly(strings, "REFUSEDSTRING"));
  /* Set again because VXDBGetName may have changed the buffer. */
  strcpy(text, "x");
  Say("VXDBGetString", (long)strlen(VXDBGetString(strings, 1, text, sizeof text)));

  VXDBTapeRegistration t = Tape("REFUSEDTAPE");
  Say("VXDBRegisterTape", VXDBRegisterTape(&t));
  Say("VXDBFormatTape", VXDBFormatTape(&t));
  /* The tape to erase is named by previous_name, which registering and formatting left empty. */
  strcpy(t.previous_name, "REFUSEDTAPE");
  Say("VXDBEraseTape", VXDBEraseTape(&t));
  VXDBTapeUsage usage;
  memset(&usage, 0, sizeof usage);
  strcpy(usage.name, "REFUSEDTAPE");
  Say("VXDBUpdateTape", VXDBUpdateTape(&usage));
  VXDBTapeRecord record;
  Say("VXDBGetTapeRecord", VXDBGetTapeRecord(s, "REFUSEDTAPE", 1, 1, &record));
  Say("VXDBGetTapeInfo", VXDBGetTapeInfo(NULL, "REFUSEDTAPE", 1, 1, &record));
  VXDBDriveDescription drive;
  memset(&drive, 0, sizeof drive);
  /* Together with the zeroed rest, this is the same drive that the calls below give as 9, 0, 0, 0. */
  drive.address[0] = 9;
  drive.type = 4;
  Say("VXDBRegisterTapeDrv", VXDBRegisterTapeDrv(NULL, &drive));
  Say("VXDBHeadCleanTapeDrv", VXDBHeadCleanTapeDrv(NULL, 9, 0, 0, 0));
  uint32_t date = 0, count = 0;
  Say("VXDBGetHeadCleanTapeDrv", VXDBGetHeadCleanTapeDrv(NULL, 9, 0, 0, 0, &date, &count));
  Say("VXDBUsageTimeTapeDrv", VXDBUsageTimeTapeDrv(NULL, 9, 0, 0, 0, 5));
  VXDBDriveErrorReport report;
  memset(&report, 0, sizeof report);
  report.address[0] = 9;
  Say("VXDBRegisterTapeDrvErr", VXDBRegisterTapeDrvErr(NULL, &report));

  VXDBListEntry entry;
  memset(&entry, 0, sizeof entry);
  /* The entry is input for the path call and is used again by the list calls further down. */
  entry.kind = 5;
  entry.field4 = 1;
  entry.field8 = 1;
  Say("VXDBGetCombinedPathID", VXDBGetCombinedPathID(strings, data, &entry));
  Say("VXDBCombineHostIDPathID", VXDBCombineHostIDPathID(strings, 1, 1));
  Say("VXDBPutObject", VXDBPutObject(s, 1, "REFUSEDOBJECT", "value"));
  strcpy(text, "x");
  Say("VXDBGetObject", VXDBGetObject(s, 1, "REFUSEDOBJECT", text, sizeof text));

  /* The count is set to 7 before each list call: a 7 in the output means the function did not
     touch it, a 0 that it cleared it. */
  uint32_t n = 7;
  SayList("VXDBGetServerList", VXDBGetServerList(s, 0, &n), &n);
  n = 7;
  SayList("VXDBGetComputerList", VXDBGetComputerList(s, &n), &n);
  n = 7;
  SayList("VXDBGetVolumeList", VXDBGetVolumeList(s, strings, &entry, &n), &n);
  n = 7;
  SayList("VXDBGetDataList", VXDBGetDataList(NULL, strings, data, &entry, &n), &n);
  n = 7;
  SayList("VXDBGetTapeList", VXDBGetTapeList(s, &n), &n);
  VXDBTapeEntry tape_entry;
  memset(&tape_entry, 0, sizeof tape_entry);
  n = 7;
  SayList("VXDBGetSessionList", VXDBGetSessionList(s, &tape_entry, &n), &n);
  n = 7;
  SayList("VXDBGetVersionHistory", VXDBGetVersionHistory(s, strings, &entry, &n), &n);
  /* This function reports no count, so SayList gets NULL and prints 0. */
  SayList("VXDBGetTapeSessionInfo", VXDBGetTapeSessionInfo(s, &entry), NULL);

  VXDBServerStatus status;
  /* Every bit is set first, so the OR of the fields prints 0 only if the call cleared each one of
     them; a single untouched field makes it nonzero. The configuration below is checked the same
     way. */
  memset(&status, 0xFF, sizeof status);
  VXDBGetDBServerStatus(NULL, &status);
  Say("VXDBGetDBServerStatus", (long)(status.sessions | status.state | status.calls | status.zero));
  VXDBServerConfig config;
  memset(&config, 0xFF, sizeof config);
  VXDBGetDBServerConfig(NULL, &config);
  Say("VXDBGetDBServerConfig", (long)(config.buffer_size | config.enable_pruning | config.pruning_days));
  /* A value unlike the cleared ones, so a write that did get through could be told from the stored
     setting. */
  config.pruning_days = 77;
  VXDBSetDBServerConfig(NULL, &config);
  /* The setter's result is not used, so the line only shows that the call came back. */
  Say("VXDBSetDBServerConfig", 0);
  Say("VXDBInitializeDatabase", VXDBInitializeDatabase(NULL, "vxtpdrv"));
  int32_t mode = 5;
  Say("VXDBGetDatabaseAccessMode", VXDBGetDatabaseAccessMode(NULL, &mode));
  Say("VXDBSetDatabaseAccessMode", VXDBSetDatabaseAccessMode(NULL, 1));
  Say("VXDBGetMinDiskFreeSpace", (long)VXDBGetMinDiskFreeSpace(NULL));
  Say("VXDBSetMinDiskFreeSpace", VXDBSetMinDiskFreeSpace(NULL, 123));
  /* Starts at 5 so that the line after the call shows whether the handle was cleared or left
     alone. */
  int16_t handle = 5;
  Say("VXDBLoadEM", VXDBLoadEM(&handle, s));
  Say("VXDBLoadEM handle", handle);
  Say("VXDBUnloadEM", VXDBUnloadEM(1, s));

  uint32_t value = 5;
  int16_t st = 5;
  double d = 1;
  /* The module calls get the literal 1 and not the handle from VXDBLoadEM, so a zero handle cannot
     be the cause of their refusal; zero handles are tried in the module mode. */
  Say("VXDBemPurgeCatUp", VXDBemPurgeCatUp(1, s, tapes, data, &value));
  Say("VXDBemPurgeCatSession", VXDBemPurgeCatSession(1, s, tapes, data, 1, 1, &value));
  /* One double serves for all four values, as only the result is printed. */
  Say("VXDBemGetDiskSpace", VXDBemGetDiskSpace(1, s, text, &d, &d, &d, &d));
  n = 7;
  SayList("VXDBemGetDataList", VXDBemGetDataList(1, s, strings, data, &entry, &n), &n);
  n = 7;
  SayList("VXDBemGetDetailList", VXDBemGetDetailList(1, s, data, 0, &n, 0, &st), &n);
  n = 7;
  SayList("VXDBemGetVersionHistory", VXDBemGetVersionHistory(1, s, strings, &entry, &n), &n);
  n = 7;
  SayList("VXDBemGetVolumeVersionHistory", VXDBemGetVolumeVersionHistory(1, s, strings, &entry, &n), &n);
  n = 7;
  SayList("VXDBemGetServerList", VXDBemGetServerList(1, s, 0, &n), &n);
  n = 7;
  SayList("VXDBemGetVolumeList", VXDBemGetVolumeList(1, s, strings, &entry, &n), &n);
  n = 7;
  SayList("VXDBemGetTapeList", VXDBemGetTapeList(1, s, &n), &n);
  n = 7;
  SayList("VXDBemGetSessionList", VXDBemGetSessionList(1, s, &tape_entry, &n), &n);
  n = 7;
  SayList("VXDBemGetJobRecList", VXDBemGetJobRecList(1, s, tapes, &n, 0, &st), &n);
  n = 7;
  SayList("VXDBemGetTapeRecList", VXDBemGetTapeRecList(1, s, tapes, &n, 0, &st), &n);
  n = 7;
  SayList("VXDBemGetSessRecList", VXDBemGetSessRecList(1, s, tapes, 0, 0, &n, 0, &st), &n);
  n = 7;
  SayList("VXDBemGetFileByTapeView", VXDBemGetFileByTapeView(1, s, data, 0, 1, &n, &st), &n);

  /* The databases were opened on the session, so they are closed before it is logged out. */
  d_iclose(strings);
  d_iclose(data);
  d_iclose(tapes);
  s_logout(s);
  return failures ? 1 : 0;
}

/* VXDBemGetDiskSpace as its documentation gives it: the text, then four
 * 8-byte values; the text's size is not passed. */
typedef int16_t (*DiskSpaceCall)(int16_t handle, int16_t session, char* text, double* value1, double* value2,
                                 double* value3, double* value4);

static int Module(void) {
  int16_t s = 0, handle = 0;
  Check(VXDBLogin(&s) == 0, "VXDBLogin");
  uint32_t tapes = 0, data = 0;
  Check(d_open("vxtape", "s", s, &tapes) == 0, "d_open vxtape");
  Check(d_open("vxtpsdat", "s", s, &data) == 0, "d_open vxtpsdat");
  /* Set to 5 before each purge, so the printed value shows whether a call with handle 0 still
     writes its output. */
  uint32_t value = 5;
  Say("VXDBemPurgeCatUp 0", VXDBemPurgeCatUp(0, s, tapes, data, &value));
  Say("VXDBemPurgeCatUp 0 value", value);
  value = 5;
  Say("VXDBemPurgeCatSession 0", VXDBemPurgeCatSession(0, s, tapes, data, 1, 1, &value));
  Say("VXDBemPurgeCatSession 0 value", value);
  Say("VXDBLoadEM NULL", VXDBLoadEM(NULL, s));
  /* From here on a real handle is needed: the disk space calls use it, and it is unloaded at the
     end. */
  Check(VXDBLoadEM(&handle, s) == 0 && handle != 0, "VXDBLoadEM");

  /* Looks the symbol up among the loaded libraries and calls it through this file's own type, so
     the test holds the binary interface to that argument list whatever the header declares. */
  DiskSpaceCall disk_space = (DiskSpaceCall)dlsym(RTLD_DEFAULT, "VXDBemGetDiskSpace");
  Check(disk_space != NULL, "dlsym VXDBemGetDiskSpace");
  if (disk_space) {
    /* What the text may take is not given: the room of a path, with a
     * guard after it that no byte may reach. */
    struct {
      char text[260];
      char guard[64];
    } out;
    /* The text is filled as well as the guard, so it has no NUL unless the call writes one; that
       is why the print below bounds its length. Both members are char arrays, so no padding lies
       between them. */
    memset(&out, 'g', sizeof out);
    double v[4] = {-1, -1, -1, -1};
    Say("VXDBemGetDiskSpace", disk_space(handle, s, out.text, &v[0], &v[1], &v[2], &v[3]));
    printf("VXDBemGetDiskSpace text %.*s\n", (int)strnlen(out.text, sizeof out.text), out.text);
    /* A value the call did not write is still -1 and fails. For example 100, 5, 9, 60 prints 1,
       while 100, 9, 5, 60 prints 0 because the third is below the second. */
    Say("VXDBemGetDiskSpace measured", v[0] > 0 && v[1] > 0 && v[2] >= v[1] && v[3] > 0 && v[3] <= v[0]);
    int guard_kept = 1;
    for (size_t i = 0; i < sizeof out.guard; ++i) guard_kept = guard_kept && out.guard[i] == 'g';
    Say("VXDBemGetDiskSpace guard", guard_kept);
    /* The text and the first value are given nonempty contents again before each refused call;
       otherwise "cleared" could not be told from "never written". */
    strcpy(out.text, "x");
    v[0] = 1;
    Say("VXDBemGetDiskSpace 0 handle", disk_space(0, s, out.text, &v[0], &v[1], &v[2], &v[3]));
    Say("VXDBemGetDiskSpace 0 handle cleared", out.text[0] == '\0' && v[0] == 0);
    strcpy(out.text, "x");
    v[0] = 1;
    /* The reverse case: a valid handle with session 0, which must clear the outputs too if the
       last line is to print 1. */
    Say("VXDBemGetDiskSpace 0 session", disk_space(handle, 0, out.text, &v[0], &v[1], &v[2], &v[3]));
    Say("VXDBemGetDiskSpace 0 session cleared", out.text[0] == '\0' && v[0] == 0);
  }
  /* Unloading takes the session, so it comes before the logout. */
  Check(VXDBUnloadEM(handle, s) == 0, "VXDBUnloadEM");
  d_iclose(tapes);
  d_iclose(data);
  s_logout(s);
  return failures ? 1 : 0;
}

int main(int argc, char** argv) {
  /* Each mode needs its exact number of arguments; a known mode with too few or too many falls
     through to the usage text and exit code 2. */
  if (argc == 4 && strcmp(argv[1], "fork-register") == 0) {
    const char* names[2] = {argv[2], argv[3]};
    return ForkRegister(names);
  }
  if (argc == 2 && strcmp(argv[1], "refused") == 0) return Refused();
  if (argc == 2 && strcmp(argv[1], "module") == 0) return Module();
  fprintf(stderr, "usage: catalog_caller fork-register NAME1 NAME2 | refused | module\n");
  return 2;
}
