// The record lists of the vxem module (functions 4, 12, 13, 14 and 15),
// written against the navigational API so that they run alike over the
// module's local engine and, in tests, over the client runtime.
//
// A list is one page of a walk in key order: page p holds the records
// p * page size ... (p + 1) * page size - 1 of the walk, so a client that
// asks page after page sees every record once while nobody writes. Each
// returns 0, or the status that ended the walk early, with the records
// gathered before it.
#pragma once

#include <cstdint>
#include <vector>

#include "catclient.h"
#include "vxem_records.h"

namespace qdsdll {

// The client's blocks hold this many records of a page.
inline constexpr std::uint32_t kDetailPage = 100;
inline constexpr std::uint32_t kJobPage = 50;
inline constexpr std::uint32_t kTapePage = 30;
inline constexpr std::uint32_t kSessionPage = 512;
// A reply is one message of at most 65535 bytes: 1600 entries of 38 bytes
// leave room for the message's own parts.
inline constexpr std::uint32_t kMaxFilesByTape = 1600;

// The data records of session `session_number` (vxtpsdat key 13), with
// their names from the name dictionary of `data_db`.
std::int16_t DetailList(std::uint32_t data_db, std::uint16_t session_number, std::uint16_t page,
                        std::vector<VxemDetailRecord>* out);

// Every session record (vxtape key 1018) as a job record with its tape.
std::int16_t JobList(std::uint32_t tape_db, std::uint16_t page, std::vector<VxemJobRecord>* out);

// Every tape record (key 32), erased ones too.
std::int16_t TapeRecordList(std::uint32_t tape_db, std::uint16_t page, std::vector<VXDBTapeRecord>* out);

// The session records of tape `tape` (key 1020; 0: of every tape, by
// session number, key 1018) whose session type is `type` (0: any type).
std::int16_t SessionRecordList(std::uint32_t tape_db, std::uint16_t tape, std::uint16_t type,
                               std::uint16_t page, std::vector<VXDBSessionRecord>* out);

// The data records of every session of tape `tape`, at most `limit`
// (itself at most kMaxFilesByTape).
std::int16_t FilesByTape(std::uint32_t tape_db, std::uint32_t data_db, std::uint16_t tape, std::uint32_t limit,
                         std::vector<VxemFileByTapeEntry>* out);

}  // namespace qdsdll
