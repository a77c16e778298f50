// CConfigSummary: the "Summary" page, every recipient of every method of
// the selected application in one column list; a double click or the
// context menu brings up a method's page.
#pragma once

#include <QPixmap>

#include <map>

#include "admin_fv.h"
#include "controls/col_list.h"

namespace wardesk {

class CWardeskApp;

class CConfigSummary : public CAdminFV {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kListFlags = 0xBF;

  CConfigSummary(CWardeskApp& app, QWidget* parent);
  ~CConfigSummary() override;

  void RefreshFromConfig(bool first) override;
  void ReleaseRows() override;

  ColList* list() const { return list_; }

 private:
  // Row data: the section number 1 to 5, also the tab of its page.
  enum Section { kBroadcast = 1, kPager = 2, kSnmp = 3, kTicket = 4, kEmail = 5 };

  void AddSummaryRow(const std::string& text, Section section, int picture = 0, int mask = 0);
  void ShowTab(int index);
  void ShowContextMenu(QPoint screen);
  const QPixmap* Picture(int id);

  CWardeskApp& app_;
  ColList* list_ = nullptr;
  std::map<int, QPixmap> pictures_;
};

}  // namespace wardesk
