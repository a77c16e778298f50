// One client connection's state on the server: its login, the remote
// session id, the modules it attached. Everything it holds (currency, locks,
// an open transaction in the engine) ends when the object goes, that is
// when the connection ends, however it ends.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "callhub.h"
#include "module.h"
#include "server_context.h"

namespace quorbis {

// Module 0 function numbers.
inline constexpr std::uint16_t kFnLogin = 0;
inline constexpr std::uint16_t kFnLogout = 1;
inline constexpr std::uint16_t kFnLoadModule = 2;
inline constexpr std::uint16_t kFnUnloadModule = 3;
inline constexpr std::uint16_t kFnAttachModule = 4;
inline constexpr std::uint16_t kFnDetachModule = 5;
inline constexpr std::uint16_t kFnModuleHandle = 6;
inline constexpr std::uint16_t kFnRegisterModule = 9;
inline constexpr std::uint16_t kFnShutdown = 72;

// Statuses of requests this server cannot answer.
inline constexpr std::int16_t kUnknownFunction = -1020;
inline constexpr std::int16_t kBadArguments = -1021;
inline constexpr std::int16_t kServerBusy = -1022;  // no remote session id left
// The request names another server or another machine (a login or a
// shutdown of "NAME@host" that reached this server by some other road).
inline constexpr std::int16_t kOtherServer = -1033;

class ClientSession final : private SessionView {
 public:
  // `client_fd` (-1: none) is the client's connection, whose hang-up ends
  // a wait for an extension module.
  // `admit` (optional) is asked at each login whether the connection may
  // be a session (the argument: whether the user is an administrator).
  explicit ClientSession(ServerContext& context, int client_fd = -1,
                         std::function<bool(bool administrator)> admit = nullptr);
  ~ClientSession();
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  // Answers one request message with the bytes of its reply. A message that
  // does not decode gets its decoding status as call result and status.
  void Answer(const std::vector<std::uint8_t>& message, std::vector<std::uint8_t>* reply);

  // Whether a login holds (a remote session id is assigned).
  bool logged_in() const { return remote_session_ != 0; }
  // The remote session id of the login that holds (0: none).
  std::int16_t remote_session() const { return remote_session_; }

  // Set once a valid shutdown request has been answered.
  bool shutdown_requested() const { return shutdown_requested_; }

 private:
  std::int16_t Call(std::uint16_t module, std::uint16_t function, RpcParmList* request,
                    RpcParmList* reply);
  std::int16_t SessionFunction(std::uint16_t function, RpcParmList* request, RpcParmList* reply);
  std::int16_t Login(RpcParmList* request, RpcParmList* reply);
  std::int16_t Shutdown(RpcParmList* request);
  std::int16_t ModuleByName(std::uint16_t function, RpcParmList* request, RpcParmList* reply);
  std::int16_t ModuleByHandle(std::uint16_t function, RpcParmList* request);
  std::int16_t RegisterModule(RpcParmList* request);
  // Whether a request's server name ("NAME[@host]") is this server's.
  bool NamesThis(const std::string& server) const;
  // Checks the remote session id a request carries last.
  bool OwnSession(RpcParmList* request);
  void EndLogin();
  // Tells the registry what the session has now.
  void Publish();
  // What extension modules see of this session.
  OpenDatabases Databases() const override;
  int16_t CheckOpen(const std::string& name) const override;
  const std::string& DbDir() const override { return context_.settings.db_dir; }
  const std::string& SchemaDir() const override { return context_.settings.schema_dir; }
  const std::string& StorageConnection() const override { return context_.settings.storage_connection; }
  bool Encode(RpcParmList* reply, std::int16_t result, std::int16_t status,
              std::vector<std::uint8_t>* out);

  ServerContext& context_;
  const int client_fd_;
  std::function<bool(bool administrator)> admit_;
  std::int16_t remote_session_ = 0;  // 0 until login
  std::string user_;
  SessionSummary summary_;  // as last published
  std::map<std::int16_t, std::unique_ptr<ModuleSession>> attached_;
  bool shutdown_requested_ = false;
  // Result data of the administrative functions, until the reply is encoded.
  std::deque<std::vector<std::uint8_t>> reply_data_;
};

}  // namespace quorbis
