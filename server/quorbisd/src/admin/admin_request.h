// One administrative request as its handler sees it: the arguments, taken
// with their types checked; the results, kept alive until the reply is
// encoded; who asks; and the server's shared parts.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "admin_store.h"
#include "callhub.h"
#include "client_session.h"
#include "server_context.h"

namespace quorbis {

// Statuses of the administrative functions.
inline constexpr std::int16_t kNoRights = -1023;          // no rights on the database
inline constexpr std::int16_t kNotAdministrator = -1024;  // the function needs an administrator
inline constexpr std::int16_t kPathRefused = -1026;       // a name that leaves the file area
inline constexpr std::int16_t kBelowMinFreeSpace = -1027; // the write would pass the minimum
inline constexpr std::int16_t kNoSuchEntry = -1028;       // no record or file of that name
inline constexpr std::int16_t kStoreFailed = -1030;       // the catalogue cannot keep it
inline constexpr std::int16_t kBackupFailed = -1040;      // a copy of the backup could not be made
inline constexpr std::int16_t kDatabaseInUse = -1041;     // a session has the database open
inline constexpr std::int16_t kInstalledDatabase = -1042; // of the installation's schemas: not removed
inline constexpr std::int16_t kOwnAccount = -1032;        // an account cannot delete itself
inline constexpr std::int16_t kNoSuchDirectory = -1034;   // a directory of the file area that is not there

struct AdminCaller {
  std::string user;
  bool administrator = false;
  std::int16_t remote_session = 0;
};

class AdminRequest {
 public:
  AdminRequest(ServerContext& server, const AdminCaller& caller, RpcParmList* request, RpcParmList* reply,
               std::deque<Bytes>* keep)
      : server(server), caller(caller), request_(request), reply_(reply), keep_(keep) {}

  bool Text(std::string* out);
  // A string argument that may be null (then `*present` is false).
  bool MaybeText(std::string* out, bool* present = nullptr);
  bool Short(std::int16_t* out);
  bool Long(std::uint32_t* out);
  bool Double(double* out);
  // A record of at least `size` bytes (byte block or structure); `*out`
  // gets exactly `size`.
  bool Record(std::size_t size, Bytes* out);
  // A block of any size (also empty), byte block, structure or array.
  bool Block(Bytes* out);
  // The remote session id that ends most requests: false unless it is the
  // caller's.
  bool End();

  void PutBytes(Bytes bytes);
  void PutText(const std::string& text);
  void PutShort(std::int16_t value);
  void PutDouble(double value);

  ServerContext& server;
  const AdminCaller& caller;

 private:
  RpcParmList* request_;
  RpcParmList* reply_;
  std::deque<Bytes>* keep_;
};

// Text fields of the fixed records.
std::string FieldText(const Bytes& record, std::size_t offset, std::size_t size);
void SetFieldText(Bytes* record, std::size_t offset, std::size_t size, const std::string& text);

// A listing's reply: the whole entries from `first` that fit in `size`
// bytes as one block, and their count.
std::int16_t PutListing(AdminRequest& r, const std::vector<Bytes>& entries, std::int16_t first,
                        std::uint16_t size);

// A name a client sent, as a log line shows it.
std::string Shown(const std::string& name);

}  // namespace quorbis
