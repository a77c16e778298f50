/*
 * Draws text on letter-size PDF pages with cairo and delivers the finished document to an IPP
 * printer or a spool directory. PrinterDC::Create resolves the queue to a target once. A job then
 * runs StartDoc, then StartPage, TextOut and EndPage for each page, then EndDoc, and Impl::state
 * rejects calls out of that order. The PDF gathers in Impl::pdf and is delivered in EndDoc.
 * Measuring uses a font made in the Impl constructor, so it needs no open document.
 */
#include "plat/printer.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "plat/netconn.h"
#include "plat/netmap.h"
#include "plat/print_queues.h"
#include "plat/text.h"
#include "printer_ipp.h"

namespace plat {

namespace {

// US Letter with the quarter-inch unprintable border of a laser printer;
// device units are dots at kPrinterDpi from the printable area's corner.
constexpr double kPageWidthPt = 612.0;
constexpr double kPageHeightPt = 792.0;
// The page in dots must agree with the page in points: at 300 dots per inch, 612 / 72 * 300 = 2550
// and 792 / 72 * 300 = 3300.
constexpr int kPhysicalWidth = 2550;
constexpr int kPhysicalHeight = 3300;
constexpr int kMarginDots = 75;
constexpr double kPointsPerDot = 72.0 / kPrinterDpi;

constexpr const char* kFontFamily = "DejaVu Sans Mono";
constexpr double kFontPoints = 10.0;
constexpr double kFontDots = kFontPoints * kPrinterDpi / 72.0;

bool IsUri(std::string_view target) {
  return target.starts_with("ipp://") || target.starts_with("ipps://");
}

// A path component taken from a queue or machine name must stay one
// component.
bool SafeComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// Windows text is one byte per character; cairo takes UTF-8. Control
// characters have no glyph and print as spaces.
std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    // A NUL byte becomes a space as well, so the c_str() calls on the result do not cut the text
    // short.
    if (u < 0x20 || (u >= 0x7F && u < 0xA0)) {
      out += ' ';
    } else if (u < 0x80) {
      out += c;
    } else {
      // Code points up to 0xFF need two bytes: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 =
      // 0xA9.
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

// cairo delivers the PDF in pieces, some of them only when the surface is finished or destroyed,
// so the string behind `closure` must outlive the surface.
cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Metrics must not depend on the output: no hinting, so the extent a caller
// measures is the advance the PDF gets.
cairo_font_options_t* UnhintedOptions() {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  return options;
}

}  // namespace

// The map's target decides: an ipp or ipps URI is a printer, an absolute path is a spool
// directory, and an empty target gives a directory built from the names, such as "/spool/SRV/HP"
// under the root. Other targets do not resolve, and `*out` stays as it was.
bool ResolvePrintQueue(const Platform& platform, std::string_view queue, PrintTarget* out) {
  NetworkMap map(platform.registry());
  NetQueue found;
  if (!FindPrintQueue(map, queue, &found)) return false;
  if (IsUri(found.target)) {
    *out = {PrintTarget::Kind::kIpp, found.target};
    return true;
  }
  if (!found.target.empty() && found.target[0] == '/') {
    *out = {PrintTarget::Kind::kSpoolDirectory, found.target};
    return true;
  }
  if (found.target.empty() && SafeComponent(found.machine) && SafeComponent(found.name)) {
    *out = {PrintTarget::Kind::kSpoolDirectory,
            platform.root().dir + "/spool/" + found.machine + "/" + found.name};
    return true;
  }
  return false;
}

// Holds the cairo objects and the job in progress. The surface and context exist between StartDoc
// and EndDoc or AbortDoc; the font and its metrics last as long as the device context.
struct PrinterDC::Impl {
  enum class State { kIdle, kInDocument, kInPage };

  Impl(const Platform& p, std::string q, PrintTarget t)
      : platform(p), queue(std::move(q)), target(std::move(t)) {
    face = cairo_toy_font_face_create(kFontFamily, CAIRO_FONT_SLANT_NORMAL,
                                      CAIRO_FONT_WEIGHT_NORMAL);
    cairo_matrix_t font_matrix, ctm;
    // Scaling the font to dots under an identity matrix makes the extents come out in device
    // units, as TextOut's coordinates are.
    cairo_matrix_init_scale(&font_matrix, kFontDots, kFontDots);
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* options = UnhintedOptions();
    font = cairo_scaled_font_create(face, &font_matrix, &ctm, options);
    cairo_font_options_destroy(options);
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(font, &extents);
    ascent = extents.ascent;
    cell_height = static_cast<int>(std::lround(extents.ascent + extents.descent));
    metrics.ascent = static_cast<int>(std::lround(extents.ascent));
    // Taken as the remainder so that ascent and descent add up to the height. With 38.4 and 9.4
    // the height is 48, the ascent 38 and the descent 10; rounding each alone would give 47.
    metrics.descent = cell_height - metrics.ascent;
    metrics.height = cell_height;
    metrics.external_leading =
        std::max(0, static_cast<int>(std::lround(extents.height)) - cell_height);
    cairo_text_extents_t x;
    cairo_scaled_font_text_extents(font, "x", &x);
    metrics.ave_char_width = static_cast<int>(std::lround(x.x_advance));
  }

  ~Impl() {
    // Runs while `pdf` still exists, since destroying an unfinished surface writes to it.
    DropSurface();
    cairo_scaled_font_destroy(font);
    cairo_font_face_destroy(face);
  }

  void DropSurface() {
    if (cr != nullptr) cairo_destroy(cr);
    if (surface != nullptr) cairo_surface_destroy(surface);
    cr = nullptr;
    surface = nullptr;
  }

  // Held by reference: the platform must outlive the device context.
  const Platform& platform;
  std::string queue;
  PrintTarget target;
  State state = State::kIdle;
  std::string document_name;
  std::string pdf;
  cairo_font_face_t* face = nullptr;
  cairo_scaled_font_t* font = nullptr;
  // Kept unrounded for placing the baseline in TextOut; callers get the rounded value in
  // `metrics`.
  double ascent = 0;
  int cell_height = 0;
  TextMetrics metrics;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  int pages = 0;
};

PrinterDC::PrinterDC(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PrinterDC::~PrinterDC() = default;

Status PrinterDC::Create(const Platform& platform, std::string_view driver,
                         std::string_view device, std::unique_ptr<PrinterDC>* out) {
  if (!EqualsIgnoreCase(driver, kPrinterDriver)) return kErrInvalidParameter;
  PrintTarget target;
  if (!ResolvePrintQueue(platform, device, &target)) return kErrInvalidPrinterName;
  out->reset(new PrinterDC(std::make_unique<Impl>(platform, std::string(device), target)));
  return kSuccess;
}

Status PrinterDC::StartDoc(std::string_view name) {
  Impl& d = *impl_;
  if (d.state != Impl::State::kIdle) return kErrInvalidParameter;
  d.pdf.clear();
  d.pages = 0;
  d.document_name = std::string(name);
  d.surface = cairo_pdf_surface_create_for_stream(&AppendToString, &d.pdf, kPageWidthPt,
                                                  kPageHeightPt);
  if (cairo_surface_status(d.surface) != CAIRO_STATUS_SUCCESS) {
    // cairo returns an error surface, not null, so it still has to be released. The state stays
    // idle and StartDoc can be tried again.
    d.DropSurface();
    return kErrNotEnoughMemory;
  }
  std::string title = Latin1ToUtf8(name);
  cairo_pdf_surface_set_metadata(d.surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
  d.cr = cairo_create(d.surface);
  // Device units from here on: dots from the printable area's corner.
  cairo_scale(d.cr, kPointsPerDot, kPointsPerDot);
  // Follows the scale, so the margin counts in dots: at 300 dots per inch, 75 dots are 18 points.
  // Translating first would move the origin by 75 points.
  cairo_translate(d.cr, kMarginDots, kMarginDots);
  // Face, size and font options repeat those of the measuring font; if one of them differs,
  // GetTextExtentPoint no longer matches what is drawn.
  cairo_set_font_face(d.cr, d.face);
  cairo_set_font_size(d.cr, kFontDots);
  cairo_font_options_t* options = UnhintedOptions();
  cairo_set_font_options(d.cr, options);
  cairo_font_options_destroy(options);
  cairo_set_source_rgb(d.cr, 0, 0, 0);
  d.state = Impl::State::kInDocument;
  return kSuccess;
}

Status PrinterDC::StartPage() {
  Impl& d = *impl_;
  if (d.state != Impl::State::kInDocument) return kErrInvalidParameter;
  d.state = Impl::State::kInPage;
  ++d.pages;
  return kSuccess;
}

Status PrinterDC::EndPage() {
  Impl& d = *impl_;
  if (d.state != Impl::State::kInPage) return kErrInvalidParameter;
  cairo_show_page(d.cr);  // emits the page even when nothing was drawn
  d.state = Impl::State::kInDocument;
  return kSuccess;
}

Status PrinterDC::EndDoc() {
  Impl& d = *impl_;
  if (d.state == Impl::State::kIdle) return kErrInvalidParameter;
  // A page left open is ended here, so its text is not lost.
  if (d.state == Impl::State::kInPage) EndPage();
  cairo_destroy(d.cr);
  d.cr = nullptr;
  // Finishing writes the end of the PDF into d.pdf, so the document is complete only after this.
  // The status is read before the surface is released, to catch a failure in that last write.
  cairo_surface_finish(d.surface);
  cairo_status_t rendered = cairo_surface_status(d.surface);
  cairo_surface_destroy(d.surface);
  d.surface = nullptr;
  // Set before delivery, so a failed render or send still leaves the object ready for another
  // StartDoc.
  d.state = Impl::State::kIdle;
  if (rendered != CAIRO_STATUS_SUCCESS) return kErrGenFailure;

  Status result;
  if (d.target.kind == PrintTarget::Kind::kSpoolDirectory) {
    result = print_internal::SpoolPdf(d.target.location, d.document_name, d.pdf);
  } else {
    NetCredentials credentials;
    // Looked up at sending time under the name given to Create, so a connection made or changed
    // after Create counts. Without one, the job goes out with no credentials.
    bool connected = FindNetConnection(d.queue, &credentials);
    result = print_internal::IppPrintPdf(d.platform, d.target.location,
                                         connected ? &credentials : nullptr, d.document_name,
                                         d.pdf);
  }
  d.pdf.clear();
  return result;
}

void PrinterDC::AbortDoc() {
  // The surface goes first: destroying it can still append to the PDF, which the next line then
  // clears.
  impl_->DropSurface();
  impl_->pdf.clear();
  impl_->state = Impl::State::kIdle;
}

Status PrinterDC::TextOut(int x, int y, std::string_view text) {
  Impl& d = *impl_;
  if (d.state != Impl::State::kInPage) return kErrInvalidParameter;
  if (text.empty()) return kSuccess;
  std::string utf8 = Latin1ToUtf8(text);
  // TextOut places the top of the cell at y; cairo draws on the baseline.
  cairo_move_to(d.cr, x, y + d.ascent);
  cairo_show_text(d.cr, utf8.c_str());
  // A cairo context keeps its first error, so after one failure the later TextOut calls of the
  // document fail too.
  return cairo_status(d.cr) == CAIRO_STATUS_SUCCESS ? kSuccess : kErrGenFailure;
}

Status PrinterDC::GetTextExtentPoint(std::string_view text, TextExtent* out) const {
  std::string utf8 = Latin1ToUtf8(text);
  cairo_text_extents_t extents;
  cairo_scaled_font_text_extents(impl_->font, utf8.c_str(), &extents);
  out->cx = static_cast<int>(std::lround(extents.x_advance));
  // The height is the cell's, whatever the text; an empty string measures zero wide and one cell
  // high.
  out->cy = impl_->cell_height;
  return kSuccess;
}

Status PrinterDC::GetTextMetrics(TextMetrics* out) const {
  *out = impl_->metrics;
  return kSuccess;
}

int PrinterDC::GetDeviceCaps(int index) const {
  switch (index) {
    // The printable width leaves out both margins: 2550 - 150 = 2400 dots, and the height below is
    // 3300 - 150 = 3150.
    case HORZRES: return kPhysicalWidth - 2 * kMarginDots;
    case VERTRES: return kPhysicalHeight - 2 * kMarginDots;
    case LOGPIXELSX:
    case LOGPIXELSY: return kPrinterDpi;
    default: return 0;
  }
}

const PrintTarget& PrinterDC::target() const { return impl_->target; }
// The count stays readable after EndDoc or AbortDoc, until the next StartDoc resets it.
int PrinterDC::page_count() const { return impl_->pages; }

}  // namespace plat
