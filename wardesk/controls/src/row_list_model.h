// The rows of a ColList in their order: owns the row records and places a
// new row by comparing sort keys, as a sorted list box does.
#pragma once

#include <QAbstractListModel>

#include <memory>
#include <vector>

#include "controls/col_list.h"

namespace wardesk {

class RowListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  using Rows = std::vector<std::unique_ptr<ColListRow>>;

  explicit RowListModel(QObject* parent) : QAbstractListModel(parent) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Inserts after the rows whose keys are not greater; returns the index.
  int Insert(std::unique_ptr<ColListRow> row);
  void Remove(int index);
  void Clear();
  // Takes every record out in its current order, leaving the list empty.
  Rows TakeAll();
  // Puts records back, each placed by its sort key, in one reset.
  void InsertAll(Rows rows);

  ColListRow* Row(int index) const;
  int IndexOf(const ColListRow* row) const;
  void set_descending(bool descending) { descending_ = descending; }
  // Tells the views that every row's size changed (a column width did).
  void RowsResized();

 private:
  bool Before(const ColListRow& a, const ColListRow& b) const;

  Rows rows_;
  bool descending_ = false;
};

}  // namespace wardesk
