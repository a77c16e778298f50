// Record and field values travel in the form the dictionary describes.
#pragma once

#include <cstdint>

#include "callhub.h"

namespace recstub {

// Appends the record (kind D_DD_RECORD) or field (D_DD_FIELD) value at
// `buffer` to `list`: a byte block of the described size when the server
// shares our representation, else typed by the description. A failure
// becomes the list's error.
void AddValue(RpcParmList* list, int16_t kind, int32_t key, const void* buffer, uint32_t db);

// The data size of a field's description (for the field check of the
// readers); a failure to get it is returned.
int16_t FieldSize(int32_t field, uint32_t db, uint16_t* size);

}  // namespace recstub
