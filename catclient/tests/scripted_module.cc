// An extension module for the catalog client's tests. It answers every
// function with the replies a test queued for it (function 901) and keeps
// a log of the requests it got, which function 902 hands out and clears.
//
// 901: unsigned short function, short status, then the results to answer
//      with, in order (byte blocks may be null).
// 902: the log, one line a request: the function number, then each value
//      as type:value (byte blocks in hex, "null" for none; an unsigned long
//      that is a database the session has open as @name).
// Any other function: logged, then answered by its oldest queued reply, or
// with status 0 and no results when none is queued.
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "quorbis_module.h"

namespace {

constexpr std::uint16_t kQueue = 901;
constexpr std::uint16_t kLog = 902;

struct Value {
  std::uint16_t type = 0;
  bool null = false;
  std::vector<unsigned char> bytes;  // a string keeps its NUL
};

struct Reply {
  std::int16_t status = 0;
  std::vector<Value> results;
};

struct Session {
  std::map<std::uint16_t, std::deque<Reply>> queued;
  std::string log;
  Reply answering;  // stays until the reply has been encoded
  const QuorbisModuleHost* host;
};

std::size_t ScalarSize(std::uint16_t type) {
  switch (type) {
    case RPC_T_CHAR: case RPC_T_UCHAR: return 1;
    case RPC_T_SHORT: case RPC_T_USHORT: return 2;
    case RPC_T_DOUBLE: return 8;
    default: return 4;
  }
}

// The request's remaining values; false for one this module cannot keep.
bool TakeValues(RpcParmList* request, std::vector<Value>* values) {
  std::uint16_t type = 0, bytes = 0;
  std::uint8_t array = 0;
  while (rpc_peekNextParm(request, nullptr, &type, &array, nullptr, &bytes) == RPC_S_OKAY) {
    Value v;
    v.type = type;
    if (array || type == RPC_T_STRUCT) return false;
    if (type == RPC_T_BYTES || type == RPC_T_STRING) {
      const unsigned char* data = nullptr;
      if (rpc_getParm(request, &data, nullptr) != RPC_S_OKAY) return false;
      v.null = data == nullptr;
      if (data) v.bytes.assign(data, data + bytes);
    } else {
      unsigned char raw[8] = {};
      if (rpc_getParm(request, raw, nullptr) != RPC_S_OKAY) return false;
      v.bytes.assign(raw, raw + ScalarSize(type));
    }
    values->push_back(std::move(v));
  }
  return true;
}

std::string Text(const Session& s, const Value& v) {
  std::string out = std::to_string(v.type) + ":";
  if (v.null) return out + "null";
  if (v.type == RPC_T_ULONG) {
    std::uint32_t db = 0;
    std::memcpy(&db, v.bytes.data(), sizeof db);
    if (const char* name = s.host->database_name(s.host->context, db)) return out + "@" + name;
  }
  if (v.type == RPC_T_BYTES) {
    for (unsigned char c : v.bytes) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", c);
      out += hex;
    }
    return out;
  }
  if (v.type == RPC_T_STRING) return out + reinterpret_cast<const char*>(v.bytes.data());
  auto as = [&]<typename T>(T value) {
    std::memcpy(&value, v.bytes.data(), sizeof value);
    return value;
  };
  switch (v.type) {
    case RPC_T_CHAR: return out + std::to_string(as(std::int8_t{}));
    case RPC_T_UCHAR: return out + std::to_string(as(std::uint8_t{}));
    case RPC_T_SHORT: return out + std::to_string(as(std::int16_t{}));
    case RPC_T_USHORT: return out + std::to_string(as(std::uint16_t{}));
    case RPC_T_INT: case RPC_T_LONG: return out + std::to_string(as(std::int32_t{}));
    case RPC_T_DOUBLE: return out + std::to_string(as(double{}));
    default: return out + std::to_string(as(std::uint32_t{}));
  }
}

void* Attach(int16_t, const char*, uint16_t, const QuorbisModuleHost* host) { return new Session{{}, {}, {}, host}; }

int16_t Call(void* session, uint16_t function, RpcParmList* request, RpcParmList* reply) {
  auto* s = static_cast<Session*>(session);
  s->answering = Reply{};
  if (function == kLog) {
    Value log{RPC_T_STRING, false, std::vector<unsigned char>(s->log.begin(), s->log.end())};
    log.bytes.push_back('\0');
    s->answering.results.push_back(std::move(log));
    s->log.clear();
  } else {
    std::vector<Value> values;
    if (!TakeValues(request, &values)) return -1;
    if (function == kQueue) {
      if (values.size() < 2 || values[0].type != RPC_T_USHORT || values[1].type != RPC_T_SHORT) return -1;
      std::uint16_t target = 0;
      Reply queued;
      std::memcpy(&target, values[0].bytes.data(), sizeof target);
      std::memcpy(&queued.status, values[1].bytes.data(), sizeof queued.status);
      queued.results.assign(values.begin() + 2, values.end());
      s->queued[target].push_back(std::move(queued));
      return 0;
    }
    std::string line = std::to_string(function);
    for (const Value& v : values) line += " " + Text(*s, v);
    s->log += line + "\n";
    auto& waiting = s->queued[function];
    if (waiting.empty()) return 0;
    s->answering = std::move(waiting.front());
    waiting.pop_front();
  }
  for (const Value& v : s->answering.results) {
    const void* data = v.null ? nullptr : v.bytes.data();
    const auto size = static_cast<std::uint16_t>(v.bytes.size());
    rpc_putParm(reply, v.type, data, v.type == RPC_T_BYTES ? size : 0);
  }
  return s->answering.status;
}

void Detach(void* session) { delete static_cast<Session*>(session); }

const QuorbisModuleEntry kEntry = {QUORBIS_MODULE_VERSION, Attach, Call, Detach};

}  // namespace

extern "C" __attribute__((visibility("default"))) const QuorbisModuleEntry* quorbis_module_entry(void) {
  return &kEntry;
}
