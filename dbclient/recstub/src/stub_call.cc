/*
 * Builds a request by walking a Shape, taking each 16-bit or 32-bit slot from the values in order
 * and the handle slot from `db`, then sends it at priority class without asking for results.
 */
#include "stub_call.h"

namespace recstub {

int16_t CallShape(uint16_t function, const Shape& shape, std::initializer_list<int32_t> values,
                  uint32_t db) {
  int16_t rc = 0;
  RpcParmList* list = NewRequest(shape.count, &rc);
  if (!list) return rc;
  const int32_t* next = values.begin();
  for (uint8_t i = 0; i < shape.count; ++i) {
    uint16_t type = shape.types[i];
    if (type == RPC_T_ULONG) {
      uint32_t remote = rpc_remoteDb(db);
      rpc_putParm(list, type, &remote, 0);
    } else if (type == RPC_T_SHORT) {
      // Slots beyond the end of the values are sent as 0.
      int16_t v = static_cast<int16_t>(next == values.end() ? 0 : *next++);
      rpc_putParm(list, type, &v, 0);
    } else {
      int32_t v = next == values.end() ? 0 : *next++;
      rpc_putParm(list, type, &v, 0);
    }
  }
  // The loop does not look at rpc_putParm's results, so a failure is picked up here from the list.
  if (list->error) return ParmListErr(list, "recstub");
  return CallEngine(function, kClassPriority, SessionOf(db), list);
}

}  // namespace recstub
