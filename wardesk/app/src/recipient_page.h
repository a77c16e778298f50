// What the recipient pages share: the configuration of the selected
// application, found through the configuration tab window that holds the
// page, and the report of a change that could not be saved.
#pragma once

#include <QWidget>

#include "app_config.h"
#include "controls/icon_list_box.h"
#include "framework/form_view.h"

namespace wardesk {

// The configuration of the tab window `page` belongs to, or null.
CAppConfig* PageConfig(const QWidget* page);

// Tells the user that the change was not saved, naming the file and the
// error; the page then shows the configuration again as the file holds it.
void ReportSaveFailure(QWidget* page, const CAppConfig& config);
// "Access is denied (error 5)": the error's text and number.
QString ErrorDescription(plat::Status error);

// The records and registry values hold single-byte text, read and written
// as Latin-1 (ISO 8859-1). A character beyond it has no byte there: it is
// refused, never replaced. True with the bytes in `*out`; false, after
// telling the user which field holds which characters, otherwise.
bool StorableText(QWidget* parent, const QString& field, const QString& text, std::string* out);
// The bytes of such a field, shown as the text they stand for.
QString StoredText(const std::string& bytes);

// An icon list box (rows of 20 pixels) in the place of the template's list
// box `id`, shown.
CIconListBox* PlaceIconList(fw::FormView* page, int id, int role);
// Deletes every row's record and empties the list; null is no list.
void FreeRows(CIconListBox* list);
// Deletes the selected row and its record; false when none is selected.
bool DeleteSelectedRow(CIconListBox* list);
inline constexpr const char* kMsgTypeManagerName = "Please type in the manager name !!!";
inline constexpr const char* kMsgSaveFailed =
    "The configuration could not be saved to %1: %2. The change was not made.";
inline constexpr const char* kMsgChangedOutside =
    "%1 was changed by another program since the page showed it. The page now shows what it holds; "
    "the change was not made.";
inline constexpr const char* kMsgNotStorable =
    "%1 holds characters that cannot be stored: %2. Only Latin-1 (ISO 8859-1) characters are kept.";
inline constexpr const char* kMsgUserTextNotSaved =
    "The company and location could not be saved in the registry: %1. The change was not made.";

}  // namespace wardesk
