// The base of every notification method: one object per alert and method.
#pragma once

#include <memory>

#include "alert_record.h"
#include "service_context.h"

namespace alert {

class CNotifyMethod {
 public:
  CNotifyMethod(ServiceContext& context, const AlertRecord& record)
      : context_(context), record_(record) {}
  virtual ~CNotifyMethod() = default;

  // Delivers this method for the held alert; the base does nothing. The
  // recipients are loaded here, not by the constructor.
  virtual void Run() {}

 protected:
  ServiceContext& context_;
  AlertRecord record_;  // copied whole when the object is made
  int recipient_count_ = 0;
};

// Makes a method object for one alert; null when it cannot be made.
using MethodFactory = std::unique_ptr<CNotifyMethod> (*)(ServiceContext&, const AlertRecord&);

}  // namespace alert
