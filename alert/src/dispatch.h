// Running the notification methods an alert asks for.
#pragma once

#include "alert_record.h"
#include "service_context.h"

namespace alert {

// For bits 0 to 7 of the action field, in that order, makes the method of
// every set bit that has a factory, runs it and destroys it; a method that
// cannot be made is skipped. Then records the alert, also when no bit is set.
// No method's outcome changes what follows.
void DispatchAlert(ServiceContext& context, const AlertRecord& record);

}  // namespace alert
