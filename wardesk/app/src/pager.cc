/*
 * Supplies the pager parts of the record list page: reading and writing the list, a new record,
 * the edit dialog and the look of a row. Read also stores the list's text in pager_text_ and Write
 * hands it back, so a Write without an earlier Read would store an empty text.
 */
#include "pager.h"

#include "ids.h"
#include "pager_dialog.h"
#include "recipient_ids.h"
#include "wardesk_app.h"

namespace wardesk {

CPager::CPager(CWardeskApp& app, QWidget* parent)
    : CRecordListPage(app, IDD_PAGER_PAGE, IDC_PAGER_LIST,
                      {{IDS_COL_PAGER_TYPE, 100}, {IDS_COL_OWNER_NAME, 160}, {IDS_COL_PAGER_NUMBER, 180}},
                      {ID_PAGER_NEW, ID_PAGER_MODIFY, ID_PAGER_DELETE}, kHelpPager, parent),
      spin_(app.control_library()) {
  const fw::Resources& r = app.resources();
  numeric_ = QPixmap::fromImage(r.Bitmap(IDB_NUMERIC_PAGER));
  numeric_mask_ = QPixmap::fromImage(r.Bitmap(IDB_NUMERIC_PAGER_MASK));
  alpha_ = QPixmap::fromImage(r.Bitmap(IDB_ALPHA_PAGER));
  alpha_mask_ = QPixmap::fromImage(r.Bitmap(IDB_ALPHA_PAGER_MASK));
}

std::vector<PagerRecipient> CPager::Read(const CAppConfig& config) {
  int enable = 0;
  const std::vector<PagerRecipient>* list = nullptr;
  const int count = config.GetPagerList(&enable, &list, &pager_text_);
  if (count <= 0 || list == nullptr) return {};
  // The count is cut to the records present: a count of 5 with 3 records gives 3.
  return std::vector<PagerRecipient>(list->begin(), list->begin() + std::min<std::size_t>(count, list->size()));
}

int CPager::Write(CAppConfig& config, std::vector<PagerRecipient> records) {
  // Taken before the call, because the move may empty records before another argument is
  // evaluated.
  const int count = static_cast<int>(records.size());
  return config.SetPagerList(count, 1, std::move(records), pager_text_);
}

PagerRecipient CPager::NewRecord() const {
  PagerRecipient record;
  record.type = alertcommon::kPagerAlpha;
  return record;
}

bool CPager::RunDialog(PagerRecipient* record) {
  CAppConfig* config = PageConfig(this);
  // Without a configuration the result is the same as for a cancelled dialog.
  if (config == nullptr) return false;
  CPagerDialog dialog(app(), spin_, config->store(), record, this);
  return dialog.DoModal() == fw::Dialog::kIdOk;
}

std::string CPager::RowText(const PagerRecipient& r) const {
  // Any type other than kPagerNumeric is shown as alphanumeric, as in RowPicture.
  const int type = r.type == alertcommon::kPagerNumeric ? IDS_NUMERIC : IDS_ALPHANUMERIC;
  // Tabs part the three columns; number 555 with pager id 7 fills the third as "555/7".
  return app().resources().String(type).toStdString() + "\t" + r.owner.Get() + "\t" + r.number.Get() + "/" +
         r.pager_id.Get();
}

void CPager::RowPicture(const PagerRecipient& r, const QPixmap** picture, const QPixmap** mask) const {
  const bool numeric = r.type == alertcommon::kPagerNumeric;
  *picture = numeric ? &numeric_ : &alpha_;
  *mask = numeric ? &numeric_mask_ : &alpha_mask_;
}

}  // namespace wardesk
