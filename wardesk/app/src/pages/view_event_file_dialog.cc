/*
 * Fills the dialog once, in the constructor, from the event's text file, and prints from the edit
 * control rather than from the file again.
 */
#include "view_event_file_dialog.h"

#include <cstring>

#include "controls/prnt_edit.h"
#include "ids.h"
#include "logs_ids.h"
#include "plat/file.h"
#include "wardesk_app.h"

namespace wardesk {

namespace {

constexpr const char* kTitle = "Event Log";

// The text up to its first zero byte, as much as the buffer holds.
std::string ReadText(const std::string& native_path) {
  if (native_path.empty()) return "";
  const std::size_t slash = native_path.rfind('/');
  plat::File file;
  // Opened with shared reading and writing, so another program may have the file open at the same
  // time.
  if (plat::File::OpenBeneath(native_path.substr(0, slash), native_path.substr(slash + 1), plat::kRead,
                              plat::kShareReadWrite, plat::Disposition::kOpenExisting, &file) != plat::kSuccess) {
    return "";
  }
  // At most 65534 bytes are read. Bytes not filled stay zero, so the strlen below also ends the
  // text of a shorter file.
  std::string buffer(ViewEventFileDialog::kBufferSize - 1, '\0');
  std::size_t got = 0;
  file.ReadFull(buffer.data(), buffer.size(), &got);
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

}  // namespace

ViewEventFileDialog::ViewEventFileDialog(CWardeskApp& app, const std::string& native_path, QWidget* parent)
    : fw::Dialog(app, IDD_VIEW_EVENT_FILE, parent), wardesk_(app) {
  QPlainTextEdit* edit = text();
  edit->setReadOnly(true);
  edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Latin-1 turns each byte into one character, so no byte value is rejected.
  QString content = QString::fromLatin1(ReadText(native_path));
  content.replace("\r\n", "\n");
  edit->setPlainText(content);
  OnCommand(IDC_PRINT_TEXT, [this] { Print(); });
  OnCommand(ID_PAGE_HELP, [this] { this->app().WinHelpContext(kHelpTopic); });
}

QPlainTextEdit* ViewEventFileDialog::text() const { return qobject_cast<QPlainTextEdit*>(DlgItem(IDC_EVENT_TEXT)); }

void ViewEventFileDialog::Print() {
  {
    // The inner block destroys the print window before the dialog takes the focus back.
    WPrntEdit buffer(app().platform(), this);
    buffer.set_default_printer(wardesk_.printer());
    buffer.BeginJob(kTitle);
    buffer.PrintEditLines(text(), kTitle, 2);
  }
  setFocus();
}

}  // namespace wardesk
