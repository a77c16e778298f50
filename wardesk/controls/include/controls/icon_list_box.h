// CIconListBox: a list box whose rows each show a small picture with a
// transparent background and a name, optionally indented. The page owns
// the rows' records and decides their order: a sorted list asks its
// comparison function, which stands for the parent's answer.
#pragma once

#include <QListWidget>

#include <functional>
#include <string>
#include <string_view>

class QPixmap;

namespace wardesk {

// Message number of the comparison request, for owners that route by
// number; here it is the CompareRows function.
inline constexpr int ILM_COMPAREITEM = 0x0720;

// The record each row carries. Pages make, own and free it, and extend it
// with fields of their own. Pictures stay owned by the page.
struct IconListRow {
  virtual ~IconListRow() = default;

  bool use_first_pair = false;
  const QPixmap* first_picture = nullptr;
  const QPixmap* first_mask = nullptr;
  const QPixmap* second_picture = nullptr;
  const QPixmap* second_mask = nullptr;
  int indent = 0;
  std::string text;  // single-byte (Latin-1) text
};

class CIconListBox : public QListWidget {
  Q_OBJECT

 public:
  // The parent's answer to a comparison: negative, 0 or positive.
  using CompareRows = std::function<int(int role, const IconListRow& a, const IconListRow& b)>;

  explicit CIconListBox(QWidget* parent = nullptr);

  // Takes the place of a list box laid out in a page's template: same
  // parent, rectangle and name; the placeholder is hidden.
  void TakePlaceOf(QWidget* placeholder);

  // The height reported for every row (16 until set).
  void SetRowHeight(int height);
  int row_height() const { return row_height_; }
  // Passed with every comparison, so one parent can tell its lists apart.
  void SetRole(int role) { role_ = role; }
  int role() const { return role_; }
  // A list with a comparison keeps its rows sorted by it; without one,
  // AddRow appends.
  void SetCompare(CompareRows compare) { compare_ = std::move(compare); }

  // Adds a row in its sorted place (or at the end); returns its index, or
  // -1 for a null record.
  int AddRow(IconListRow* row);
  // Inserts at `index` (-1: at the end) whatever the order; returns it.
  int InsertRow(int index, IconListRow* row);
  // The number of rows left, or -1 for a bad row. The record is not freed.
  int DeleteRow(int index);
  void ResetContent();
  int GetCount() const { return count(); }
  // The row's record, or null for a bad row.
  IconListRow* GetRowData(int index) const;
  int GetCurSel() const;
  int SetCurSel(int index);
  // Repaints a row whose record changed.
  void RedrawRow(int index);

  // The first row whose text, cut to 255 characters, equals `text` (byte
  // comparison), or -1.
  int FindRowExact(std::string_view text) const;
  // The first row whose text, cut to 255 characters, contains `text`, or -1.
  int FindRowContaining(std::string_view text) const;

  static constexpr std::size_t kTextLimit = 255;

 private:
  int row_height_ = 16;
  int role_ = 0;
  CompareRows compare_;
};

}  // namespace wardesk
