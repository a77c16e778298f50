#include "dispatch.h"

#include "event_record.h"
#include "methods/method_table.h"

namespace alert {

void DispatchAlert(ServiceContext& context, const AlertRecord& record) {
  const std::array<MethodEntry, 8>& table =
      context.methods != nullptr ? *context.methods : MethodTable();
  for (const MethodEntry& method : table) {
    if ((record.actions & method.mask) == 0 || method.factory == nullptr) continue;
    std::unique_ptr<CNotifyMethod> object = method.factory(context, record);
    if (!object) continue;
    object->Run();
  }
  RecordEvent(context, record);
}

}  // namespace alert
