// Taking a call's arguments from a request list and putting its results
// into the reply, with the checks a list from the network needs: each
// argument must have the width and kind the call expects.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "callhub.h"

namespace quorbis::eqdm {

class Request {
 public:
  explicit Request(RpcParmList* list) : list_(list) {}
  // A 16-bit integer (short or unsigned short).
  bool Short(uint16_t* value);
  bool Short(int16_t* value) { return Short(reinterpret_cast<uint16_t*>(value)); }
  // A 32-bit integer (int, long, or their unsigned forms).
  bool Long(uint32_t* value);
  // A string (not null).
  bool Text(std::string* text);
  // A record or field value: a byte block, an array, a structure or a
  // scalar, as its bytes.
  bool Value(std::string* bytes);
  // True when every argument has been taken.
  bool End();

 private:
  RpcParmList* list_;
};

// Results of one call. The reply list points at the data it is given, so
// the blocks live here until the reply has been sent (the next call).
class Reply {
 public:
  Reply(RpcParmList* list, std::deque<std::string>* keep) : list_(list), keep_(keep) {}
  void Short(int16_t value);
  void Long(uint32_t value);
  void Bytes(std::string bytes);
  void Text(std::string text);

 private:
  RpcParmList* list_;
  std::deque<std::string>* keep_;
};

}  // namespace quorbis::eqdm
