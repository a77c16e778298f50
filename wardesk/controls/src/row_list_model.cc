/*
 * Keeps the row records of a list in sort key order and tells the attached views about each
 * change. Insert() relies on rows_ already being ordered for the present direction. After the keys
 * or the direction change, the records are therefore taken out with TakeAll() and put back with
 * InsertAll(), which sorts them afresh.
 */
#include "row_list_model.h"

#include <algorithm>
#include <cstring>

namespace wardesk {

namespace {

// Byte order, case-sensitive, as unsigned bytes: "B" < "a" and "10" < "9".
int CompareKeys(const std::string& a, const std::string& b) {
  std::size_t n = std::min(a.size(), b.size());
  int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace

bool RowListModel::Before(const ColListRow& a, const ColListRow& b) const {
  int c = CompareKeys(a.sort_key, b.sort_key);
  return descending_ ? c > 0 : c < 0;
}

int RowListModel::rowCount(const QModelIndex& parent) const {
  // Rows have no children, so a valid parent has none to count.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant RowListModel::data(const QModelIndex& index, int role) const {
  const ColListRow* row = Row(index.row());
  if (row == nullptr || role != Qt::DisplayRole) return {};
  return QString::fromLatin1(row->text.data(), static_cast<qsizetype>(row->text.size()));
}

int RowListModel::Insert(std::unique_ptr<ColListRow> row) {
  // upper_bound puts a new row behind its equals: with keys a, b, b, a further b gets index 3.
  // Descending, b goes between c and a at index 1.
  auto at = std::upper_bound(rows_.begin(), rows_.end(), row,
                             [this](const auto& a, const auto& b) { return Before(*a, *b); });
  int index = static_cast<int>(at - rows_.begin());
  beginInsertRows(QModelIndex(), index, index);
  rows_.insert(at, std::move(row));
  endInsertRows();
  return index;
}

void RowListModel::Remove(int index) {
  // The index must be valid, as it is not checked here. Erasing destroys the record, so pointers
  // obtained from Row() for it end here.
  beginRemoveRows(QModelIndex(), index, index);
  rows_.erase(rows_.begin() + index);
  endRemoveRows();
}

void RowListModel::Clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

RowListModel::Rows RowListModel::TakeAll() {
  beginResetModel();
  // The records stay at their addresses while ownership moves to the caller, so a pointer kept
  // across the re-ordering can still be looked up with IndexOf().
  Rows taken = std::move(rows_);
  rows_.clear();
  endResetModel();
  return taken;
}

void RowListModel::InsertAll(Rows rows) {
  // Placing each record after the equal keys before it, one at a time, is a
  // stable sort.
  std::stable_sort(rows.begin(), rows.end(),
                   [this](const auto& a, const auto& b) { return Before(*a, *b); });
  // Replaces whatever rows_ held. A reset also makes views drop their selection and current row,
  // which the caller has to restore if they are to survive.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

ColListRow* RowListModel::Row(int index) const {
  if (index < 0 || index >= static_cast<int>(rows_.size())) return nullptr;
  return rows_[index].get();
}

int RowListModel::IndexOf(const ColListRow* row) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].get() == row) return static_cast<int>(i);
  }
  return -1;
}

void RowListModel::RowsResized() {
  // A layout change makes the views measure the rows again.
  emit layoutAboutToBeChanged();
  emit layoutChanged();
}

}  // namespace wardesk
