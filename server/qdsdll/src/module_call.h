// One call of a module function: its request values in order, and the
// results it appends to the reply. Blocks put into the reply are kept by the
// module session until its next call, since the reply only points at them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "callhub.h"
#include "request.h"

namespace qdsdll {

class ModuleCall {
 public:
  ModuleCall(RpcParmList* request, RpcParmList* reply, std::deque<std::string>* keep)
      : in_(request), request_(request), reply_(reply), keep_(keep) {}

  // The next request value; false when it is missing or of another kind.
  bool Short(std::uint16_t* value) { return in_.Short(value); }
  bool Short(std::int16_t* value) { return in_.Short(value); }
  bool Long(std::uint32_t* value) { return in_.Long(value); }  // int, long and their unsigned forms
  bool Char(std::uint8_t* value);                              // char or unsigned char
  bool Text(std::string* text) { return in_.Text(text); }
  // A byte block of exactly `size` bytes.
  bool Block(std::size_t size, std::string* bytes);
  // A byte block of any size.
  bool Bytes(std::string* bytes);
  // True when every request value has been taken (a function checks it
  // last, so that a request with values to spare is refused).
  bool End() { return !request_ || in_.End(); }

  void PutShort(std::int16_t value);
  void PutUShort(std::uint16_t value);
  void PutLong(std::uint32_t value);  // unsigned long
  void PutDouble(double value);
  void PutText(std::string text);
  // A byte block; never a null pointer, even when empty.
  void PutBytes(std::string bytes);

 private:
  quorbis::eqdm::Request in_;
  RpcParmList* request_;
  RpcParmList* reply_;
  std::deque<std::string>* keep_;
};

}  // namespace qdsdll
