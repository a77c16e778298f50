// CPager: the "Pager" page, the pagers the service calls for the selected
// application, edited with the "Pager Configuration" dialog.
#pragma once

#include "record_list_page.h"
#include "tb_num_spin.h"

namespace wardesk {

class CWardeskApp;

class CPager : public CRecordListPage<PagerRecipient> {

 public:
  CPager(CWardeskApp& app, QWidget* parent);

 protected:
  std::vector<PagerRecipient> Read(const CAppConfig& config) override;
  int Write(CAppConfig& config, std::vector<PagerRecipient> records) override;
  PagerRecipient NewRecord() const override;
  bool RunDialog(PagerRecipient* record) override;
  // A pager without a number is dropped.
  bool Keep(const PagerRecipient& record) const override { return !record.number.empty(); }
  std::string RowText(const PagerRecipient& record) const override;
  void RowPicture(const PagerRecipient& record, const QPixmap** picture, const QPixmap** mask) const override;

 private:
  TbNumSpin spin_;
  std::string pager_text_;  // carried unchanged
  QPixmap numeric_, numeric_mask_, alpha_, alpha_mask_;
};

}  // namespace wardesk
