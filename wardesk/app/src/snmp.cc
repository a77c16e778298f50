/*
 * Supplies the SNMP details for the record list page: reading and writing the manager list, the
 * default record, the dialog and the look of a row. The base class drives these overrides and owns
 * the row records.
 */
#include "snmp.h"

#include "ids.h"
#include "recipient_ids.h"
#include "snmp_dialog.h"
#include "wardesk_app.h"

namespace wardesk {

// The column order must match RowText, which puts the transport first and the name after a tab.
CSnmp::CSnmp(CWardeskApp& app, QWidget* parent)
    : CRecordListPage(app, IDD_SNMP_PAGE, IDC_SNMP_LIST, {{IDS_COL_SNMP_TYPE, 80}, {IDS_COL_MANAGER_NAME, 300}},
                      {ID_SNMP_NEW, ID_SNMP_MODIFY, ID_SNMP_DELETE}, kHelpSnmp, parent),
      spin_(app.control_library()) {
  const fw::Resources& r = app.resources();
  ipx_ = QPixmap::fromImage(r.Bitmap(IDB_SNMP_IPX));
  ip_ = QPixmap::fromImage(r.Bitmap(IDB_SNMP_IP));
  mask_ = QPixmap::fromImage(r.Bitmap(IDB_SNMP_MASK));
}

std::vector<SnmpManager> CSnmp::Read(const CAppConfig& config) {
  int enable = 0;
  const std::vector<SnmpManager>* list = nullptr;
  const int count = config.GetSnmpList(&enable, &list);
  if (count <= 0 || list == nullptr) return {};
  // The smaller of count and actual size is used: a count of 5 with 3 stored managers copies 3.
  return std::vector<SnmpManager>(list->begin(), list->begin() + std::min<std::size_t>(count, list->size()));
}

int CSnmp::Write(CAppConfig& config, std::vector<SnmpManager> records) {
  // Taken before the call, since records is moved from in the same argument list.
  const int count = static_cast<int>(records.size());
  return config.SetSnmpList(count, 1, std::move(records));
}

SnmpManager CSnmp::NewRecord() const {
  SnmpManager record;
  record.transports = alertcommon::kSnmpOverIpx;
  return record;
}

bool CSnmp::RunDialog(SnmpManager* record) {
  CSnmpDialog dialog(app(), spin_, record, this);
  return dialog.DoModal() == fw::Dialog::kIdOk;
}

std::string CSnmp::RowText(const SnmpManager& r) const {
  // The IP bit wins: a record with both bits set shows as IP, in RowPicture too.
  const int type = (r.transports & alertcommon::kSnmpOverIp) != 0 ? IDS_VIA_IP : IDS_VIA_IPX;
  return app().resources().String(type).toStdString() + "\t" + r.name.Get();
}

void CSnmp::RowPicture(const SnmpManager& r, const QPixmap** picture, const QPixmap** mask) const {
  *picture = (r.transports & alertcommon::kSnmpOverIp) != 0 ? &ip_ : &ipx_;
  *mask = &mask_;
}

}  // namespace wardesk
