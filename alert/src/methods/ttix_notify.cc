/*
 * Prints an alert as a paper ticket on network print queues. Run loads the queues and ticket
 * settings and hands each queue to PrintTroubleTicket, which connects, opens a printer context,
 * lays out header, message and attachments, ends the job and disconnects. The layout helpers only
 * return strings; positions on paper are line numbers times one line height. The page
 * PrintTroubleTicket starts is still open when PrintAttachedFiles takes over, and the page that
 * one leaves open is ended by its caller.
 */
#include "methods/ttix_notify.h"

#include <cstdio>

#include "common/settings.h"
#include "methods/method_table.h"
#include "plat/netconn.h"
#include "plat/text.h"
#include "queue.h"

namespace alert {

namespace {

constexpr int kMessageFirstLine = 14;

// Measures with a null buffer first, then prints into a string of exactly that size; the + 1 lets
// the terminator fall on the string's own. A failed measurement gives an empty string. The format
// must take a string and then an int, in that order.
std::string Format(const char* format, const std::string& text, int number) {
  int size = std::snprintf(nullptr, 0, format, text.c_str(), number);
  std::string out(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  std::snprintf(out.data(), out.size() + 1, format, text.c_str(), number);
  return out;
}

// One piece of an attached file as a text-mode read of at most 71
// characters gives it: up to and including a line feed, CR LF read as LF.
bool ReadPiece(std::FILE* file, std::string* piece) {
  piece->clear();
  while (piece->size() < kAttachmentPiece) {
    int c = std::fgetc(file);
    if (c == EOF) break;
    // With LF behind it, the CR counts with it as one character of the 71. Otherwise the character
    // read ahead goes back for the next turn and the CR stays in the piece.
    if (c == '\r') {
      int next = std::fgetc(file);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, file);
      }
    }
    piece->push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  // False only when the file gave nothing more, so a last line without a line feed is still
  // printed. A line of 100 characters comes as a piece of 71, then one of 29 plus its LF.
  return !piece->empty();
}

// The piece cut at its last CR, then at its last LF.
void CutLineEnd(std::string* piece) {
  if (std::size_t cr = piece->rfind('\r'); cr != std::string::npos) piece->resize(cr);
  if (std::size_t lf = piece->rfind('\n'); lf != std::string::npos) piece->resize(lf);
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Replaces byte for byte, so the length is kept and cuts at 72 fall in the same place before or
// after. A two-byte UTF-8 character prints as two spaces.
std::string PrintableText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7E) c = ' ';
  }
  return out;
}

std::vector<std::string> TicketHeaderLines(const alertcommon::TicketSettings& settings,
                                           const std::string& company,
                                           const std::string& location) {
  const std::string stars(73, '*');
  const std::string blank = "*" + std::string(71, ' ') + "*";
  std::vector<std::string> lines = {
      stars, blank, blank, blank,
      "*            Tamberly Alert Trouble Ticket Header                       *",
      blank, blank, blank, stars,
      PrintableText("Company:" + company),
      PrintableText("Location:" + location),
  };
  for (const auto& header : settings.header) {
    lines.push_back(PrintableText(header.Get()).substr(0, kTicketWidth));
  }
  return lines;
}

std::vector<std::string> TicketMessageLines(std::string_view message) {
  std::string text = PrintableText(message);
  std::vector<std::string> lines;
  for (int k = 0; k < kTicketMaxMessageLines; ++k) {
    std::size_t start = k * kTicketWidth;
    // The first line is made even for an empty message, so the result is never empty. 100
    // characters give lines of 72 and 28; exactly 144 give two lines, as a third would start at
    // the end of the text.
    if (k > 0 && start >= text.size()) break;
    lines.push_back(text.substr(start < text.size() ? start : text.size(), kTicketWidth));
  }
  return lines;
}

void PrintAttachedFiles(ServiceContext& context, plat::PrinterDC& device, int first_line,
                        int line_height, const std::string& id_text) {
  std::vector<std::string> paths, native;
  std::vector<plat::File> opened;  // others write into Home: read what was checked
  // Paths and descriptors are filled in step, so index i means the same file in both: the path
  // supplies the name shown, the descriptor the contents.
  int count = ListAttachments(context, id_text, &paths, &native, &opened);
  if (count <= 0) return;

  bool on_ticket_page = true;
  for (int i = 0; i < count && i < static_cast<int>(opened.size()); ++i) {
    // Goes through the descriptor already held, so a file put under the same name meanwhile is not
    // the one read. Binary mode leaves CR LF to ReadPiece.
    std::FILE* file = std::fopen(DescriptorPath(opened[i]).c_str(), "rb");
    if (file == nullptr) continue;
    // The first file that opens shares the ticket page; each later one
    // begins a page of its own.
    int line = first_line;
    int header_line = first_line - 2;
    if (!on_ticket_page) {
      device.EndPage();
      device.StartPage();
      line = 2;
      header_line = 0;
    }
    // Cleared only after a successful open, so a skipped file does not use up the ticket page.
    on_ticket_page = false;

    const std::string name = BaseName(paths[i]);
    int page_number = 1;
    bool header_due = true;
    std::string piece;
    while (ReadPiece(file, &piece)) {
      if (header_due) {
        device.TextOut(0, header_line * line_height,
                       PrintableText(Format(kAttachedFileHeader, name, page_number)));
        header_due = false;
      }
      CutLineEnd(&piece);
      device.TextOut(0, line * line_height, PrintableText(piece));
      if (line >= kTicketLastLine) {
        device.EndPage();
        device.StartPage();
        ++page_number;
        line = 2;
        header_line = 0;
        header_due = true;
      } else {
        ++line;
      }
    }
    std::fclose(file);
  }
}

plat::Status PrintTroubleTicket(ServiceContext& context,
                                const alertcommon::PrintQueueRecipient& queue,
                                const alertcommon::TicketSettings& settings,
                                const std::string& message, std::int32_t alert_id) {
  const std::string name = queue.queue.Get();
  // Configuration files live in Home, where others write: a name shows in
  // the log with its control characters escaped, so it cannot forge a line.
  const std::string shown = plat::EscapeControl(name);
  context.log.LogMessage(kSendingTicketMessage, shown.c_str());

  plat::NetResource resource{plat::RESOURCETYPE_PRINT, "", name, ""};
  const std::string user = queue.user.Get();
  const std::string password = queue.password.Get();
  // Once this succeeds, every return below cancels the connection; a new early exit must do the
  // same.
  plat::Status status =
      plat::WNetAddConnection2A(context.platform, resource, password.c_str(), user.c_str(), 0);
  if (status != plat::kSuccess) {
    context.log.LogMessage(kConnectFailedMessage, shown.c_str(), static_cast<int>(status));
    context.log.LogMessage("%s", kCouldNotPrintMessage);
    return status;
  }

  std::unique_ptr<plat::PrinterDC> device;
  status = plat::PrinterDC::Create(context.platform, plat::kPrinterDriver, name, &device);
  if (status != plat::kSuccess) {
    context.log.LogMessage(kPrintFailedMessage, shown.c_str(), static_cast<int>(status));
    context.log.LogMessage("%s", kVerifyDriverMessage);
    plat::WNetCancelConnectionA(name, true);
    return status;
  }

  device->StartDoc(kTicketDocumentName);
  device->StartPage();
  plat::TextExtent m;
  device->GetTextExtentPoint("M", &m);
  const int h = m.cy + kTicketLineGap;

  const std::string company = context.settings.ReadString(
      alertcommon::kUserSubkey, alertcommon::kCompanyValue, "", alertcommon::kUserBufferSize);
  const std::string location = context.settings.ReadString(
      alertcommon::kUserSubkey, alertcommon::kLocationValue, "", alertcommon::kUserBufferSize);
  std::vector<std::string> header = TicketHeaderLines(settings, company, location);
  for (std::size_t k = 0; k < header.size(); ++k) {
    device->TextOut(0, static_cast<int>(k) * h, header[k]);
  }
  std::vector<std::string> lines = TicketMessageLines(message);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    device->TextOut(0, (kMessageFirstLine + static_cast<int>(k)) * h, lines[k]);
  }
  // With n message lines the last is on 13 + n, the first file header on 15 + n and its text from
  // 17 + n, leaving a blank line on each side of the header. A one-line message gives 14, 16 and
  // 18.
  PrintAttachedFiles(context, *device, 17 + static_cast<int>(lines.size()), h,
                     std::to_string(alert_id));

  device->EndPage();
  // Here the job leaves at EndDoc, so its failure is known now: it must not
  // be reported as a ticket sent.
  status = device->EndDoc();
  // Releases the printer context while the connection it prints through still exists; both paths
  // below cancel that connection.
  device.reset();
  if (status != plat::kSuccess) {
    context.log.LogMessage(kPrintFailedMessage, shown.c_str(), static_cast<int>(status));
    context.log.LogMessage("%s", kCouldNotPrintMessage);
    plat::WNetCancelConnectionA(name, true);
    return status;
  }
  context.log.LogMessage("%s", kTicketSentMessage);

  status = plat::WNetCancelConnectionA(name, true);
  if (status != plat::kSuccess) {
    context.log.LogMessage(kConnectFailedMessage, shown.c_str(), static_cast<int>(status));
    context.log.LogMessage("%s", kCouldNotPrintMessage);
    return status;
  }
  return plat::kSuccess;
}

void CTTixNotify::Run() {
  alertcommon::MethodConfig loaded;
  if (!LoadRecipients(alertcommon::kSlotTicket, &loaded)) return;
  queues_ = std::move(loaded.config.print_queues);
  settings_ = loaded.config.settings.ticket;
  const std::string message = record_.MessageText();
  // A queue that fails does not stop the ones after it.
  for (const alertcommon::PrintQueueRecipient& queue : queues_) {
    PrintTroubleTicket(context_, queue, settings_, message, record_.id);
  }
}

// Has the signature of MethodFactory. The object copies the record but keeps a reference to the
// context, which must outlive it.
std::unique_ptr<CNotifyMethod> MakeTTixNotify(ServiceContext& context, const AlertRecord& record) {
  return std::make_unique<CTTixNotify>(context, record);
}

}  // namespace alert
