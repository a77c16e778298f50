#include "view_event_file_dialog.h"

#include <QFontMetricsF>

#include <algorithm>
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

// The text file's fields are "Name" and one tab (a long name) or two tabs (a
// short one) before the ":": a tab stop wider than every short name, and
// not more than a long one, puts all the colons under each other.
void LineUpFields(QPlainTextEdit* edit, const QString& content) {
  const QFontMetricsF metrics(edit->font());
  qreal one_tab_min = 1e9, two_tabs_max = 0;
  for (const QString& line : content.split('\n')) {
    const qsizetype tab = line.indexOf('\t');
    if (tab <= 0) continue;
    const qreal width = metrics.horizontalAdvance(line.left(tab));
    if (line.mid(tab).startsWith("\t\t")) {
      two_tabs_max = std::max(two_tabs_max, width);
    } else {
      one_tab_min = std::min(one_tab_min, width);
    }
  }
  const qreal stop = two_tabs_max + metrics.horizontalAdvance(' ');
  // A long name reaches the first stop and stays short of the second.
  if (two_tabs_max > 0 && stop <= one_tab_min && one_tab_min < 2 * stop) edit->setTabStopDistance(stop);
}

}  // namespace

ViewEventFileDialog::ViewEventFileDialog(CWardeskApp& app, const std::string& native_path, QWidget* parent)
    : fw::Dialog(app, IDD_VIEW_EVENT_FILE, parent), wardesk_(app) {
  QPlainTextEdit* edit = text();
  edit->setReadOnly(true);
  edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  QString content = QString::fromLatin1(ReadText(native_path));
  content.replace("\r\n", "\n");
  edit->setPlainText(content);
  LineUpFields(edit, content);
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
