// E-mail delivery (action bit 0x08): the alert message, with attachments,
// to the configured "To" and "CC" recipients through Simple MAPI.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/config_records.h"
#include "notify_method.h"

namespace alert {

inline constexpr const char* kSendingEmailMessage = "Sending E-Mail.\r\n";
inline constexpr const char* kEmailLoginFailedMessage =
    "Failed to Login to Email as %s. (%d)\r\n"
    "Please Verify User and Make Sure That MS Mail Is Running.\r\n";
inline constexpr const char* kMapiUnavailableMessage =
    "E-Mail not sent: Simple MAPI (MAPI32.DLL) is not available.\r\n";
// One line per recipient the mail did not reach: a name that does not
// resolve, or every addressed one when the mail cannot be sent; with the
// Simple MAPI code.
inline constexpr const char* kEmailFailedMessage = "Failed to Send E-Mail to %s. (%d)\r\n";
inline constexpr const char* kDateReceived = "1991/03/23 12:00";

// Sends the alert message through the bound Simple MAPI: logs
// "Sending E-Mail.", logs on (the shared session, else the profile with
// `password`), addresses every recipient that resolves (an unresolved one
// stays in the list as an all-zero descriptor), attaches the configured
// files and then those of the alert's directory, sends and logs off. Each
// recipient the mail does not reach is logged with the code. Returns 0 or the failing Simple MAPI code; without a complete binding it
// logs one line and sends nothing. The password is never logged.
int SendEmail(ServiceContext& context, const std::vector<alertcommon::EmailRecipient>& recipients,
              int count, const std::string& message, const alertcommon::EmailSettings& settings,
              const std::string& password, const alertcommon::EmailAttachments& attachments,
              std::int32_t alert_id);

class CEmailNotify : public CNotifyMethod {
 public:
  CEmailNotify(ServiceContext& context, const AlertRecord& record)
      : CNotifyMethod(context, record) {}
  ~CEmailNotify() override;

  // Loads the recipients, settings and attachments (slot 3, with the
  // fall-back to the default configuration) and, if there are recipients,
  // sends the mail.
  void Run() override;

 private:
  std::vector<alertcommon::EmailRecipient> recipients_;
  alertcommon::EmailSettings settings_;
  std::string password_;  // descrambled copy, wiped by the destructor
  alertcommon::EmailAttachments attachments_;
};

}  // namespace alert
