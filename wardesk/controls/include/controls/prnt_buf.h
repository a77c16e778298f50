// WPrntbuf: a print buffer. It asks the user for a printer, starts a print
// job, lays lines of text out on pages with a title line at the top of
// every page, shows the "Sending To Printer" box while it prints and ends
// the job. WPrntEdit and WPrntList add what they print.
//
// A print buffer is a hidden child window of the form that prints, so the
// cancel box can reach it. It lives for one print command:
//   WPrntEdit buffer(platform, form);
//   buffer.BeginJob("Activity Log");
//   buffer.PrintEditLines(edit, "Activity Log", 2);
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plat/error.h"
#include "plat/platform.h"
#include "plat/printer.h"

namespace wardesk {

class PrintCancelDialog;

// Sent by the cancel box to the print buffer's window (as an event of this
// type): the job stops after the current line.
inline constexpr int WPB_CANCELPRINT = 1424;

class WPrntbuf : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWindowId = 2;
  static constexpr std::size_t kLineBufferSize = 2048;
  static constexpr std::size_t kTitleBufferSize = 256;

  WPrntbuf(const plat::Platform& platform, QWidget* form);
  ~WPrntbuf() override;

  // Shows the print dialog; when the user confirms, starts the document
  // `job_name` on the chosen printer. Otherwise the buffer stays stopped and
  // the print operation that follows does nothing.
  virtual void BeginJob(std::string_view job_name);
  // The printer the print dialog offers first (the one of Print Setup).
  void set_default_printer(std::string queue) { default_printer_ = std::move(queue); }

  bool stopped() const { return stopped_; }
  const std::string& printer_name() const { return printer_name_; }
  int left_margin() const { return left_margin_; }
  int line_height() const { return line_height_; }
  int lines_per_page() const { return lines_per_page_; }
  // The box shown while a print operation runs, else null.
  PrintCancelDialog* cancel_box() const { return cancel_box_; }
  // The result of sending the last document to the printer.
  plat::Status last_result() const { return last_result_; }

 protected:
  bool event(QEvent* event) override;

  // The print operations of the kinds: show the cancel box and start the
  // first page, whose top holds the title line, a blank line and then
  // `page_top` (lines drawn at the top of every page, already expanded).
  void StartPrinting(std::string_view title, std::vector<std::string> page_top);
  // Draws one line below the last one; a full page is ended and the next
  // one started with its top.
  void PrintLine(std::string_view text);
  // Lets the application handle what waits, so Cancel can be pressed.
  void HandleWaitingMessages();
  // Ends the last page and the document, and closes the cancel box.
  void FinishPrinting();

 private:
  void StartPage();

  const plat::Platform& platform_;
  std::unique_ptr<plat::PrinterDC> dc_;
  bool stopped_ = true;
  bool cancelled_ = false;
  std::string printer_name_;
  std::string default_printer_;
  int left_margin_ = 0;
  int line_height_ = 1;
  int lines_per_page_ = 1;
  std::string title_line_;
  std::vector<std::string> page_top_;
  int next_line_ = 1;    // line number of the next line on the page
  int counted_ = 0;      // lines on the page that count towards a full page
  PrintCancelDialog* cancel_box_ = nullptr;
  plat::Status last_result_ = plat::kSuccess;
};

}  // namespace wardesk
