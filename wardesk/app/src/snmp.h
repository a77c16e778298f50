// CSnmp: the "SNMP" page, the managers that receive the traps of the
// selected application, edited with the "SNMP Configuration" dialog.
#pragma once

#include "record_list_page.h"
#include "tb_num_spin.h"

namespace wardesk {

class CWardeskApp;

class CSnmp : public CRecordListPage<SnmpManager> {
 public:
  CSnmp(CWardeskApp& app, QWidget* parent);

 protected:
  std::vector<SnmpManager> Read(const CAppConfig& config) override;
  int Write(CAppConfig& config, std::vector<SnmpManager> records) override;
  SnmpManager NewRecord() const override;
  bool RunDialog(SnmpManager* record) override;
  std::string RowText(const SnmpManager& record) const override;
  void RowPicture(const SnmpManager& record, const QPixmap** picture, const QPixmap** mask) const override;

 private:
  TbNumSpin spin_;
  QPixmap ipx_, ip_, mask_;
};

}  // namespace wardesk
