#include "dispatch.h"

#include <new>

#include "event_record.h"
#include "methods/method_table.h"

namespace alert {

void DispatchAlert(ServiceContext& context, const AlertRecord& record) {
  const std::array<MethodEntry, 8>& table =
      context.methods != nullptr ? *context.methods : MethodTable();
  for (const MethodEntry& method : table) {
    if ((record.actions & method.mask) == 0 || method.factory == nullptr) continue;
    // A method that cannot get its memory is skipped; the others and the
    // event record still follow.
    try {
      std::unique_ptr<CNotifyMethod> object = method.factory(context, record);
      if (!object) continue;
      object->Run();
    } catch (const std::bad_alloc&) {
      continue;
    }
  }
  RecordEvent(context, record);
}

}  // namespace alert
