// The way of the pager and SNMP pages: a column list in place of the
// template's hidden list box, one row per record with its own copy of the
// record, New, Modify and Delete through a dialog, and the whole list
// written at every change.
#pragma once

#include <QFontMetrics>
#include <QPixmap>
#include <QStringList>

#include <algorithm>

#include <string>
#include <vector>

#include "admin_fv.h"
#include "controls/col_list.h"
#include "framework/message_box.h"
#include "framework/win_app.h"
#include "recipient_page.h"

namespace wardesk {

inline constexpr const char* kMsgDeleteItem = "Are you sure to delete this item?";

template <typename Record>
class CRecordListPage : public CAdminFV {
 public:
  struct Commands {
    int add, modify, remove;
  };
  struct Column {
    int title;  // string id
    int width;
  };

  ~CRecordListPage() override { ReleaseRows(); }

  ColList* list() const { return list_; }

  void ReleaseRows() override {
    if (list_ == nullptr) return;
    for (int i = 0; i < list_->GetCount(); ++i) delete RecordOf(i);
    list_->ResetContent();
  }

  // Writes the rows' records in list order; false (after telling the user)
  // when the file could not be written.
  bool SaveToConfig() {
    CAppConfig* config = PageConfig(this);
    if (config == nullptr) return true;
    std::vector<Record> records;
    for (int i = 0; i < list_->GetCount(); ++i) records.push_back(*RecordOf(i));
    if (Write(*config, std::move(records)) == 0) return true;
    ReportSaveFailure(this, *config);
    return false;
  }

 protected:
  CRecordListPage(fw::WinApp& app, int dialog, int placeholder, std::vector<Column> columns, Commands commands,
                  int help_topic, QWidget* parent)
      : CAdminFV(app, dialog, parent), placeholder_(placeholder), columns_(std::move(columns)) {
    this->OnCommand(commands.add, [this] { OnNew(); });
    this->OnCommand(commands.modify, [this] { OnModify(); });
    this->OnCommand(commands.remove, [this] { OnDelete(); });
    this->OnCommand(kHelpCommand, [this, help_topic] { this->app().WinHelpContext(help_topic); });
  }

  // The section's records, read from the configuration (the enable flag is
  // set to enabled by every write).
  virtual std::vector<Record> Read(const CAppConfig& config) = 0;
  // The set operation of the section: 0 when saved.
  virtual int Write(CAppConfig& config, std::vector<Record> records) = 0;
  virtual Record NewRecord() const = 0;
  // Runs the dialog on `record`; true for OK.
  virtual bool RunDialog(Record* record) = 0;
  // False for a record the list does not keep after OK.
  virtual bool Keep(const Record&) const { return true; }
  virtual std::string RowText(const Record& record) const = 0;
  virtual void RowPicture(const Record& record, const QPixmap** picture, const QPixmap** mask) const = 0;

  void RefreshFromConfig(bool first) override {
    CAppConfig* config = PageConfig(this);
    std::vector<Record> records = config ? Read(*config) : std::vector<Record>();
    if (first) {
      list_ = new ColList(this);
      if (!list_->CreateInPlaceOf(DlgItem(placeholder_), static_cast<int>(columns_.size()),
                                  CLS_FRAME3D | CLS_HSCROLL | CLS_NOTIFY | CLS_SORTONCLICK |
                                      CLS_KEEPSELECTION | CLS_CELLIMAGES)) {
        delete list_;
        list_ = nullptr;
        return;
      }
      for (std::size_t c = 0; c < columns_.size(); ++c) {
        list_->SetColumnTitle(static_cast<int>(c), this->app().resources().String(columns_[c].title).toStdString());
        list_->SetColumnWidth(static_cast<int>(c), columns_[c].width);
      }
      list_->SetEmptyText(this->app().resources().String(kEmptyListString).toStdString(), 1, nullptr);
      QObject::connect(list_, &ColList::rowListCommand, this, [this](int, int code) {
        if (code != LBN_DBLCLK) return;
        if (list_->GetCurSel() >= 0) {
          OnModify();
        } else {
          OnNew();
        }
      });
    }
    if (list_ == nullptr) return;
    ReleaseRows();
    for (const Record& r : records) AddRecordRow(new Record(r));
    FitColumns();
  }

  // Widens a column narrower than its title or a row's text needs in the
  // fonts on screen (the widths were made for another font); never
  // narrower than given.
  void FitColumns() {
    const QFontMetrics header(list_->font());
    const QFontMetrics rows(list_->row_list()->font());
    constexpr int kTitleMargins = 4 + 5, kTextMargins = 1 + 3 + 4 + 1, kPictureMargins = 2 + 16 + 4;
    for (int c = 0; c < static_cast<int>(columns_.size()); ++c) {
      int needed = header.horizontalAdvance(this->app().resources().String(columns_[c].title)) + kTitleMargins;
      for (int row = 0; row < list_->GetCount(); ++row) {
        std::string text;
        list_->GetRowText(row, &text);
        const QStringList fields = QString::fromLatin1(text.c_str()).split('\t');
        if (c < fields.size()) {
          needed = std::max(needed, rows.horizontalAdvance(fields[c]) + kTextMargins + (c == 0 ? kPictureMargins : 0));
        }
      }
      if (list_->column(c).width < needed) list_->SetColumnWidth(c, needed);
    }
  }

 private:
  static constexpr int kEmptyListString = 61280;

  Record* RecordOf(int row) const { return reinterpret_cast<Record*>(list_->GetRowData(row)); }

  void AddRecordRow(Record* record) {
    const int row = list_->AddRow(RowText(*record));
    list_->SetRowData(row, reinterpret_cast<std::intptr_t>(record));
    const QPixmap* picture = nullptr;
    const QPixmap* mask = nullptr;
    RowPicture(*record, &picture, &mask);
    list_->SetCellImage(row, 0, picture, mask);
  }

  void Commit() {
    FitColumns();
    if (SaveToConfig()) return;
    RefreshFromConfig(false);  // what the file holds
  }

  void OnNew() {
    if (list_ == nullptr) return;
    Record record = NewRecord();
    if (!RunDialog(&record) || !Keep(record)) return;
    AddRecordRow(new Record(record));
    Commit();
  }

  void OnModify() {
    const int row = list_ ? list_->GetCurSel() : -1;
    if (row < 0) return;
    Record changed = *RecordOf(row);
    if (!RunDialog(&changed)) return;
    delete RecordOf(row);
    list_->DeleteRow(row);
    if (Keep(changed)) AddRecordRow(new Record(changed));
    Commit();
  }

  void OnDelete() {
    const int row = list_ ? list_->GetCurSel() : -1;
    if (row < 0) return;
    if (fw::MessageBox(this, kMsgDeleteItem, fw::kMbYesNo | fw::kMbIconQuestion) == fw::kIdNo) return;
    delete RecordOf(row);
    list_->DeleteRow(row);
    Commit();
  }

  int placeholder_;
  std::vector<Column> columns_;
  ColList* list_ = nullptr;
};

}  // namespace wardesk
