// CEventDlg: the "Event Log" page. It lists the entries of the event table,
// shows an entry's text file, clears selected entries or all of them,
// prints the list, and rebuilds the list when the counters change.
#pragma once

#include <QPixmap>

#include <array>
#include <cstdint>
#include <vector>

#include "admin_fv.h"
#include "controls/col_list.h"
#include "event_table_access.h"

namespace wardesk {

class CWardeskApp;

// The data of a list row: the slot of its entry.
struct EventRowRef {
  int slot;
};

class CEventDlg : public CAdminFV {
  Q_OBJECT

 public:
  static constexpr int kWatchTimer = 1;
  static constexpr std::uint32_t kWatchMs = 10000;
  static constexpr int kHelpTopic = 16;
  static constexpr std::uint32_t kListFlags = CLS_FRAME3D | CLS_HSCROLL | CLS_NOTIFY | CLS_SORTONCLICK |
                                              CLS_KEEPSELECTION | CLS_CELLIMAGES | CLS_EXTENDEDSEL;
  static_assert(kListFlags == 0x49F);

  CEventDlg(CWardeskApp& app, QWidget* parent = nullptr);
  ~CEventDlg() override;

  void RefreshFromConfig(bool first) override;
  void ReleaseRows() override;

  ColList* list() const { return list_; }
  const EventTableAccess& table() const { return table_; }
  // The slot of a row's entry, or 0.
  int RowSlot(int row) const;
  // The picture a priority's rows show, or null (no group).
  const QPixmap* PictureFor(unsigned priority) const;

  void ClearSelected();
  void ClearAll();
  void GoTo();
  void PrintList();

 protected:
  void OnTimer(int id) override;

 private:
  struct Group {
    QPixmap picture, mask;
  };
  const Group* GroupFor(unsigned priority) const;
  void SetColumns();
  // Widens a column that is narrower than its title or texts need in the
  // fonts on screen.
  void FitColumns();
  void BuildList();
  std::vector<int> SelectedRows() const;
  // Removes a row and returns its entry to free.
  void ClearRow(int row);
  std::int64_t CountersSum() const;

  CWardeskApp& wardesk_;
  EventTableAccess table_;
  ColList* list_ = nullptr;
  std::int64_t known_total_ = 0;
  std::array<Group, 3> groups_;
};

}  // namespace wardesk
