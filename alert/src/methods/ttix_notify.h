// Trouble-ticket delivery (action bit 0x10): a ticket printed on every
// configured network print queue, followed by the alert's attached files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/config_records.h"
#include "notify_method.h"
#include "plat/error.h"
#include "plat/printer.h"

namespace alert {

inline constexpr const char* kTicketDocumentName = "print test";
inline constexpr int kTicketLastLine = 50;      // a page holds lines 0 to 50
inline constexpr int kTicketLineGap = 5;        // added to the height of "M"
inline constexpr std::size_t kTicketWidth = 72;  // characters of a header or message line
inline constexpr int kTicketMaxMessageLines = 3;
inline constexpr std::size_t kAttachmentPiece = 71;  // characters of one attached-file line

inline constexpr const char* kSendingTicketMessage = "Sending Trouble Ticket to %s.\r\n";
inline constexpr const char* kConnectFailedMessage = "Failed to Connect to %s. (%d)\r\n";
inline constexpr const char* kCouldNotPrintMessage = "Could not Print Trouble Ticket(s).\r\n";
inline constexpr const char* kPrintFailedMessage = "Failed to Print to %s. (%d)\r\n";
inline constexpr const char* kVerifyDriverMessage =
    "Please verify that your Printer Driver matches the Printer Type.\r\n";
inline constexpr const char* kTicketSentMessage = "Trouble Ticket(s) sent successfully.\r\n";
inline constexpr const char* kAttachedFileHeader = ">>>>>> Attached File (%s)  <<<<<<<  Pg. %d ";

// Every byte outside 0x20..0x7E (tab, control characters, 0x80..0xFF)
// becomes a space, as a ticket prints them.
std::string PrintableText(std::string_view text);

// The ticket's first 14 lines (0 to 13): the box, Company and Location as
// given, the three header lines made printable and cut to 72 characters.
std::vector<std::string> TicketHeaderLines(const alertcommon::TicketSettings& settings,
                                           const std::string& company,
                                           const std::string& location);

// The message made printable in 1 to 3 lines of 72 characters; nothing after
// the 216th character.
std::vector<std::string> TicketMessageLines(std::string_view message);

// Connects to the queue with the record's user and password, prints one
// ticket and disconnects, logging each step. Returns 0 or the error code of
// the connection, the device context or the disconnection.
plat::Status PrintTroubleTicket(ServiceContext& context,
                                const alertcommon::PrintQueueRecipient& queue,
                                const alertcommon::TicketSettings& settings,
                                const std::string& message, std::int32_t alert_id);

// Prints the alert's attached files from `first_line` of the ticket page
// (their first header goes two lines above it); each further file starts a
// new page. `line_height` is the ticket's line height in device units.
void PrintAttachedFiles(ServiceContext& context, plat::PrinterDC& device, int first_line,
                        int line_height, const std::string& id_text);

class CTTixNotify : public CNotifyMethod {
 public:
  using CNotifyMethod::CNotifyMethod;

  // Loads the queues and the ticket settings (slot 7, with the fall-back to
  // the default configuration) and prints one ticket on each queue in list
  // order; the results are not examined.
  void Run() override;

 private:
  std::vector<alertcommon::PrintQueueRecipient> queues_;
  alertcommon::TicketSettings settings_;
};

}  // namespace alert
