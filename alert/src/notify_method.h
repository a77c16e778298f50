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
  // Loads the configuration that serves this alert's application for
  // `slot` (its own, else the default's) and notes its recipient count;
  // false when it leaves no recipient to deliver to.
  bool LoadRecipients(int slot, alertcommon::MethodConfig* config) {
    if (!context_.config.LoadMethodConfig(record_.application.Get(), slot, config)) return false;
    recipient_count_ = config->count;
    return recipient_count_ > 0;
  }

  ServiceContext& context_;
  AlertRecord record_;  // copied whole when the object is made
  int recipient_count_ = 0;
};

// Makes a method object for one alert; null when it cannot be made.
using MethodFactory = std::unique_ptr<CNotifyMethod> (*)(ServiceContext&, const AlertRecord&);

}  // namespace alert
