// Recording processed alerts in the event table <EVENTLOG>\ALRECORD.TBL and
// one text file per entry.
#pragma once

#include <string>

#include "alert_record.h"
#include "service_context.h"

namespace alert {

// The permissions of a "%0.8X.REC" file.
inline constexpr unsigned kEventFileMode = 0644;

// Records one processed alert: claims a slot, writes its text file, then the
// entry and the raised counter of its priority group. Failures are silent; a
// text file that cannot be written leaves the claimed slot reserved only.
void RecordEvent(ServiceContext& context, const AlertRecord& record);

// Marks the lowest free entry of the table at the Windows path `table_path`
// as reserved and returns its slot (1 or more); a table without a free entry
// gives the block past its end. -1 when the table cannot be opened.
int ClaimEventSlot(ServiceContext& context, const std::string& table_path);

// Writes "<directory>\%0.8X.REC" for `slot` with the alert's text; false when
// the file cannot be written. The file is replaced whole, so a reader sees
// the old or the new text.
bool WriteEventFile(ServiceContext& context, const std::string& directory,
                    const AlertRecord& record, int slot);

}  // namespace alert
