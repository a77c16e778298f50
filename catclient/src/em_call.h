// Requests to the catalog's extension module: the request list, the reply
// and the paging that the long lists share.
#pragma once

#include <cstdint>
#include <functional>

#include "callhub.h"

namespace catclient {

// A request list of `capacity` entries with the two implicit values; the
// caller keeps it across pages, so it is freed here and not by the call.
class EmRequest {
 public:
  explicit EmRequest(std::uint16_t capacity);
  ~EmRequest() { rpc_freeParmList(list_); }
  EmRequest(const EmRequest&) = delete;
  EmRequest& operator=(const EmRequest&) = delete;

  bool made() const { return list_ != nullptr; }
  // Empties it again for the next page's values.
  void Restart() { rpc_initParmList(list_); }
  EmRequest& UShort(std::uint16_t v) { return Put(RPC_T_USHORT, &v); }
  EmRequest& ULong(std::uint32_t v) { return Put(RPC_T_ULONG, &v); }
  EmRequest& UInt(std::uint32_t v) { return Put(RPC_T_UINT, &v); }
  EmRequest& Long(std::int32_t v) { return Put(RPC_T_LONG, &v); }
  EmRequest& Short(std::int16_t v) { return Put(RPC_T_SHORT, &v); }
  EmRequest& Char(std::uint8_t v) { return Put(RPC_T_CHAR, &v); }
  // The bytes are read when the request is sent.
  EmRequest& Bytes(const void* data, std::uint16_t length) { return Put(RPC_T_BYTES, data, length); }
  RpcParmList* list() const { return list_; }

 private:
  EmRequest& Put(std::uint16_t type, const void* value, std::uint16_t count = 0) {
    if (list_) rpc_putParm(list_, type, value, count);
    return *this;
  }
  RpcParmList* list_;
};

// One call's outcome; the reply list is freed with it.
class EmReply {
 public:
  // rpc_emCall(handle, function, request, ...) on `session`.
  EmReply(std::int16_t handle, std::uint16_t function, const EmRequest& request, std::int16_t session);
  ~EmReply() { rpc_freeParmList(reply_); }
  EmReply(const EmReply&) = delete;
  EmReply& operator=(const EmReply&) = delete;

  // The call result when it is not 0, else the module's status.
  std::int16_t status() const { return result_ != 0 ? result_ : status_; }
  bool ok() const { return result_ == 0 && status_ == 0; }
  // The reply's results, null when none came.
  RpcParmList* results() const { return reply_; }

 private:
  RpcParmList* reply_ = nullptr;
  std::int16_t result_ = 0;
  std::int16_t status_ = 0;
};

// The records of a list reply: a byte block, then its record count. `n`
// is the count, but never more whole records than the block holds; 0 when
// no data came.
struct ReplyRecords {
  const void* data = nullptr;
  std::uint32_t n = 0;
};
ReplyRecords TakeRecords(RpcParmList* results, std::size_t record_size);
// Copies at most `limit` of them to `dest`; the number copied.
std::uint32_t CopyRecords(const ReplyRecords& records, std::size_t record_size, std::uint32_t limit, void* dest);

// The next result as an integer of any integer type; false at the end or
// for another type.
bool TakeInteger(RpcParmList* results, std::int64_t* value);

// What a paged list asks for: module function, request capacity, record
// size and records a page.
struct PagedList {
  std::uint16_t function;
  std::uint16_t capacity;
  std::size_t record_size;
  std::uint32_t page_records;
};

// Puts a page's values into the request; `first_page` is 1, then 0.
using FillPage = std::function<void(EmRequest& request, std::int16_t first_page)>;

// Gathers the pages of `list` into one block from the process heap: the
// next page is asked for while the last one came whole with status 0.
// Null when the request or the first page cannot be allocated.
void* GatherPages(std::int16_t handle, std::int16_t session, const PagedList& list, const FillPage& fill,
                  std::uint32_t* count);

}  // namespace catclient
