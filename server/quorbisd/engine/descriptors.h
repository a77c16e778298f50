// What d_getDD and d_dict tell a client about a database's dictionary.
//
// d_getDD kind 2 (key: record selector) describes a whole record as one
// structure: its fields by offset with their type codes (compound fields by
// their components), the bytes between them as character arrays. Kind 3
// (key: field selector) describes one field: a single entry for a simple
// field, a structure of its components for a compound one. The client sends
// values in this form, natively or in the portable representation.
//
// d_dict (selector 1, selector 2) reads one dictionary item as a 16-byte
// block and its name:
//   1, 0      the database: record, field, set and key counts (16-bit each)
//   2, rec    a record type: selector, file number, size, field count
//   3, field  a field (16-bit selectors): selector, record, offset, size,
//             type code (12 for compound), key (0 none, 1 unique,
//             2 duplicates), component count
//   4, set    a set: selector, owner record, member record, order (0:
//             connection order)
//   5..7, i   the i-th (from 0) record, field or set, as 2..4 give it
// Integers little-endian, unused bytes 0. Anything else: not found (2).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "callhub.h"
#include "schema.h"

namespace quorbis::eqdm {

constexpr int16_t kDescribeRecord = 2;
constexpr int16_t kDescribeField = 3;
constexpr size_t kDictItemSize = 16;

// The descriptor entries of a record (kind 2) or field (kind 3): kOk, or
// the status for an unknown kind or key.
int16_t Describe(const Schema& schema, int16_t kind, uint32_t key, std::vector<RpcParm>* entries);

// The data size that the first entry describes, as the client computes it.
uint16_t DescribedSize(const std::vector<RpcParm>& entries);

int16_t DictItem(const Schema& schema, int16_t sel1, int16_t sel2, std::string* block, std::string* name);

}  // namespace quorbis::eqdm
