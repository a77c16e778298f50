// The engine's structure of one database, checked against its schema: every
// record of a type the schema has, in that type's file; every key entry on
// a key field, naming an existing record of the field's type whose value
// gives that key; every set link between an existing owner and member of
// the set's record types; no member under two owners of one set.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "schema.h"
#include "storage.h"

namespace quorbis::eqdm {

// Walks `storage` (best a read-only connection, so that the walk sees one
// committed state) and appends a line to `problems` for each fault, at
// most `max_problems` of them and then one line saying that more were
// left out. kOk when the walk itself was done, problems or not; otherwise
// the storage's status (kNotSupported when it cannot walk its contents).
int16_t CheckStructure(const Schema& schema, Storage& storage, std::vector<std::string>* problems,
                       size_t max_problems = 200);

// "3:17": a database address as file and slot.
std::string AddressText(uint32_t address);

}  // namespace quorbis::eqdm
