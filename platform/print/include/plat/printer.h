// A printer device context, as CreateDCA("WINSPOOL", queue) gives one.
//
// Text is laid out in device units at kPrinterDpi from the top left of the
// printable area, in one fixed-pitch font (DejaVu Sans Mono, 10 point). The
// pages of a document are rendered to PDF with cairo; EndDoc sends the PDF as
// one job to the queue's target from the network map: an ipp:// or ipps://
// URI (libcups, with the credentials of the open network connection to the
// queue), or a spool directory that receives one PDF file per job.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "plat/error.h"
#include "plat/platform.h"

namespace plat {

inline constexpr std::string_view kPrinterDriver = "WINSPOOL";
inline constexpr int kPrinterDpi = 300;

// GetDeviceCaps indexes this device answers.
inline constexpr int HORZRES = 8;      // printable width, device units
inline constexpr int VERTRES = 10;     // printable height, device units
inline constexpr int LOGPIXELSX = 88;  // device units per inch
inline constexpr int LOGPIXELSY = 90;

struct TextExtent {
  int cx = 0;  // advance width of the text
  int cy = 0;  // height of the font's cell (ascent plus descent)
};

// The TEXTMETRIC fields of the device's font that callers lay lines out by.
struct TextMetrics {
  int height = 0;            // tmHeight: ascent plus descent
  int ascent = 0;            // tmAscent
  int descent = 0;           // tmDescent
  int ave_char_width = 0;    // tmAveCharWidth: the advance of "x"
  int external_leading = 0;  // tmExternalLeading: the font's extra line gap
};

// Where a queue's jobs go, as the network map gives it.
struct PrintTarget {
  enum class Kind { kIpp, kSpoolDirectory };
  Kind kind = Kind::kSpoolDirectory;
  std::string location;  // the URI, or the native directory path
};

// Resolves "\\SERVER\QUEUE" through the network map, or the CUPS server of
// the map's machine (plat/print_queues.h). An empty target means
// the default spool directory <root>/spool/<SERVER>/<QUEUE>. False when the
// map does not know the queue or its target is neither a URI nor an
// absolute path.
bool ResolvePrintQueue(const Platform& platform, std::string_view queue, PrintTarget* out);

class PrinterDC {
 public:
  ~PrinterDC();  // an unfinished document is abandoned: nothing is sent
  PrinterDC(const PrinterDC&) = delete;
  PrinterDC& operator=(const PrinterDC&) = delete;

  // CreateDCA(driver, device): `driver` must be "WINSPOOL" (any case), else
  // kErrInvalidParameter; a device the network map does not resolve gives
  // kErrInvalidPrinterName. Nothing is contacted yet.
  static Status Create(const Platform& platform, std::string_view driver, std::string_view device,
                       std::unique_ptr<PrinterDC>* out);

  // StartDoc / StartPage / EndPage / EndDoc. Calls out of order fail with
  // kErrInvalidParameter. EndDoc ends an open page and sends the job; its
  // result is the delivery's (kErrBadNetPath when the IPP server does not
  // answer, kErrAccessDenied when it refuses the job, the file error of a
  // spool directory).
  Status StartDoc(std::string_view name);
  Status StartPage();
  Status EndPage();
  Status EndDoc();
  // Abandons the document without sending anything.
  void AbortDoc();

  // Draws `text` (one byte per character, Latin-1) with the top of its cell
  // at (x, y). Only between StartPage and EndPage.
  Status TextOut(int x, int y, std::string_view text);
  // The extent `text` would take in the current font.
  Status GetTextExtentPoint(std::string_view text, TextExtent* out) const;
  // GetTextMetrics: the metrics of the current font.
  Status GetTextMetrics(TextMetrics* out) const;
  int GetDeviceCaps(int index) const;

  const PrintTarget& target() const;
  // Pages started in the current or last document.
  int page_count() const;

 private:
  struct Impl;
  explicit PrinterDC(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
