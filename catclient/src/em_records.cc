// The extension module's one-request queries: record blocks, files by
// tape, disk space and catalog pruning.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "callhub.h"
#include "catclient.h"
#include "context.h"
#include "em_call.h"

namespace catclient {

namespace {

// A query answered by a single reply: `most_records` sizes the block before the call, and records
// past it are dropped. A job reply with 60 records, where 50 are allowed, gives 50.
struct SingleShot {
  std::uint16_t function;
  std::uint16_t capacity;
  std::size_t record_size;
  std::uint32_t most_records;
};

// The detail query puts three values, so with the two implicit ones its capacity is 5; the job and
// tape queries put two and need 4.
constexpr SingleShot kDetailList{4, 5, VXDB_DETAIL_RECORD_SIZE, 100};
constexpr SingleShot kJobRecords{12, 4, VXDB_JOB_RECORD_SIZE, 50};
constexpr SingleShot kTapeRecords{13, 4, sizeof(VXDBTapeRecord), 30};
constexpr SingleShot kSessionRecords{14, 5, sizeof(VXDBSessionRecord), 512};
constexpr std::uint16_t kFileByTape = 15;
constexpr std::uint16_t kDiskSpace = 5;
constexpr std::uint16_t kPurgeUp = 1;
constexpr std::uint16_t kPurgeSession = 2;

// Run ahead of the argument checks so that the outputs never keep old values; either pointer may
// be null.
void Clear(std::uint32_t* count, std::int16_t* status) {
  if (count) *count = 0;
  if (status) *status = 0;
}

// One request into a block of fixed size, allocated before the call.
void* AskOnce(std::int16_t handle, std::int16_t session, const SingleShot& shot,
              const std::function<void(EmRequest&)>& fill, std::uint32_t* count, std::int16_t* status) {
  // The caller owns this block and frees it. It is returned even when the call fails, so a
  // non-null result says nothing about success: `status` does, and only the first `count` records
  // are set.
  void* block = std::malloc(shot.record_size * shot.most_records);
  if (!block) return nullptr;
  EmRequest request(shot.capacity);
  if (!request.made()) {
    if (status) *status = RPC_S_NOMEMORY;
    return block;
  }
  fill(request);
  EmReply reply(handle, shot.function, request, session);
  const std::uint32_t n =
      CopyRecords(TakeRecords(reply.results(), shot.record_size), shot.record_size, shot.most_records, block);
  if (count) *count = n;
  if (status) *status = reply.status();
  return block;
}

// The pruning calls: the module's first result into `value`.
std::int16_t Purge(std::int16_t handle, std::int16_t session, std::uint16_t function, std::uint16_t capacity,
                   const std::function<void(EmRequest&)>& fill, std::uint32_t* value) {
  if (value) *value = 0;
  if (handle == 0) return 0;
  EmRequest request(capacity);
  if (!request.made()) return RPC_S_NOMEMORY;
  fill(request);
  EmReply reply(handle, function, request, session);
  std::int64_t first = 0;
  if (value && TakeInteger(reply.results(), &first)) *value = static_cast<std::uint32_t>(first);
  return reply.status();
}

}  // namespace

}  // namespace catclient

using catclient::EmRequest;

extern "C" {

void* VXDBemGetDetailList(int16_t handle, int16_t session, uint32_t db, int16_t a, uint32_t* count, int16_t b,
                          int16_t* status) {
  catclient::Clear(count, status);
  if (!catclient::Usable()) return nullptr;
  if (handle == 0 || session == 0 || db == 0) return nullptr;
  return catclient::AskOnce(
      handle, session, catclient::kDetailList, [&](EmRequest& r) { r.ULong(rpc_remoteDb(db)).Short(a).Short(b); },
      count, status);
}

void* VXDBemGetJobRecList(int16_t handle, int16_t session, uint32_t db, uint32_t* count, int16_t value,
                          int16_t* status) {
  catclient::Clear(count, status);
  if (!catclient::Usable()) return nullptr;
  if (handle == 0 || session == 0 || db == 0) return nullptr;
  return catclient::AskOnce(
      handle, session, catclient::kJobRecords, [&](EmRequest& r) { r.ULong(rpc_remoteDb(db)).Short(value); }, count,
      status);
}

VXDBTapeRecord* VXDBemGetTapeRecList(int16_t handle, int16_t session, uint32_t db, uint32_t* count, int16_t value,
                                     int16_t* status) {
  catclient::Clear(count, status);
  if (!catclient::Usable()) return nullptr;
  if (handle == 0 || session == 0 || db == 0) return nullptr;
  return static_cast<VXDBTapeRecord*>(catclient::AskOnce(
      handle, session, catclient::kTapeRecords, [&](EmRequest& r) { r.ULong(rpc_remoteDb(db)).Short(value); }, count,
      status));
}

VXDBSessionRecord* VXDBemGetSessRecList(int16_t handle, int16_t session, uint32_t db, int16_t a, int16_t b,
                                        uint32_t* count, int16_t c, int16_t* status) {
  catclient::Clear(count, status);
  if (!catclient::Usable()) return nullptr;
  if (handle == 0 || session == 0 || db == 0) return nullptr;
  return static_cast<VXDBSessionRecord*>(catclient::AskOnce(
      handle, session, catclient::kSessionRecords,
      [&](EmRequest& r) { r.ULong(rpc_remoteDb(db)).Short(a).Short(b).Short(c); }, count, status));
}

void* VXDBemGetFileByTapeView(int16_t handle, int16_t session, uint32_t db, int16_t a, int16_t b, uint32_t* count,
                              int16_t* status) {
  catclient::Clear(count, status);
  if (!catclient::Usable()) return nullptr;
  if (handle == 0 || session == 0 || db == 0 || b <= 0) return nullptr;
  EmRequest request(5);
  if (!request.made()) {
    if (status) *status = RPC_S_NOMEMORY;
    return nullptr;
  }
  request.ULong(rpc_remoteDb(db)).Short(a).Short(b);
  catclient::EmReply reply(handle, catclient::kFileByTape, request, session);
  if (status) *status = reply.status();
  const catclient::ReplyRecords records = catclient::TakeRecords(reply.results(), VXDB_FILE_BY_TAPE_RECORD_SIZE);
  if (records.n == 0) return nullptr;
  void* block = std::malloc(records.n * VXDB_FILE_BY_TAPE_RECORD_SIZE);
  if (!block) return nullptr;
  const std::uint32_t n = catclient::CopyRecords(records, VXDB_FILE_BY_TAPE_RECORD_SIZE, records.n, block);
  if (count) *count = n;
  return block;
}

int16_t VXDBemGetDiskSpace(int16_t handle, int16_t session, char* text, double* value1, double* value2,
                           double* value3, double* value4) {
  if (text) text[0] = '\0';
  double* values[] = {value1, value2, value3, value4};
  for (double* v : values)
    if (v) *v = 0;
  if (!catclient::Usable()) return catclient::kNotDone;
  if (handle == 0 || session == 0) return 0;
  EmRequest request(2);
  if (!request.made()) return RPC_S_NOMEMORY;
  catclient::EmReply reply(handle, catclient::kDiskSpace, request, session);
  RpcParmList* results = reply.results();
  std::uint16_t type = 0;
  if (results && rpc_peekNextParm(results, nullptr, &type, nullptr, nullptr, nullptr) == RPC_S_OKAY &&
      type == RPC_T_STRING) {
    const char* from = nullptr;
    RpcParm* entry = nullptr;
    rpc_getParm(results, &from, &entry);
    if (from && text) {
      // The caller's buffer has no size here: the text is bounded by what
      // came (whether or not its NUL did) and by the text's record size.
      const std::size_t length = std::min<std::size_t>(strnlen(from, entry->count), VXDB_DISK_SPACE_TEXT_SIZE - 1);
      std::memcpy(text, from, length);
      text[length] = '\0';
    }
    for (double* v : values) {
      if (rpc_peekNextParm(results, nullptr, &type, nullptr, nullptr, nullptr) != RPC_S_OKAY || type != RPC_T_DOUBLE)
        break;
      double value = 0;
      rpc_getParm(results, &value, nullptr);
      if (v) *v = value;
    }
  }
  return reply.status();
}

int16_t VXDBemPurgeCatUp(int16_t handle, int16_t session, uint32_t db_a, uint32_t db_b, uint32_t* value) {
  if (value) *value = 0;
  if (!catclient::Usable()) return catclient::kNotDone;
  return catclient::Purge(
      handle, session, catclient::kPurgeUp, 5,
      [&](EmRequest& r) {
        r.UShort(static_cast<std::uint16_t>(rpc_remoteSess(session))).ULong(rpc_remoteDb(db_a)).ULong(rpc_remoteDb(db_b));
      },
      value);
}

int16_t VXDBemPurgeCatSession(int16_t handle, int16_t session, uint32_t db_a, uint32_t db_b, int32_t long_value,
                              int16_t short_value, uint32_t* value) {
  if (value) *value = 0;
  if (!catclient::Usable()) return catclient::kNotDone;
  return catclient::Purge(
      handle, session, catclient::kPurgeSession, 7,
      [&](EmRequest& r) {
        r.UShort(static_cast<std::uint16_t>(rpc_remoteSess(session)))
            .ULong(rpc_remoteDb(db_a))
            .ULong(rpc_remoteDb(db_b))
            .Long(long_value)
            .Short(short_value);
      },
      value);
}

}  // extern "C"
