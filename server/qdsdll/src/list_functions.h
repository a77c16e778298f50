// The paged catalog listings (the same entries as the catalog client's own
// walks) and the server status.
//
// A paged function's last request value is the first-page flag: 1 computes
// the listing and answers its first page, 0 answers the next page of the
// listing the same function started with the same values. The reply is a
// byte block of the page's records and their count (unsigned long); a page
// shorter than the page size is the last.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module_call.h"

namespace qdsdll {

class VxemSession;

inline constexpr std::uint32_t kListPage = 512;     // list entries
inline constexpr std::uint32_t kHistoryPage = 100;  // version records

// 3: remote data database, session number, path identifier P, the
// parent's session type (char), first-page flag.
std::int16_t DataList(VxemSession& session, ModuleCall& call);
// 6: remote session id, remote string database, remote vxtpsdat, the
// directory or file entry (32 bytes), first-page flag.
std::int16_t VersionHistory(VxemSession& session, ModuleCall& call);
// 7: as 6 with the remote vxtape and a volume entry.
std::int16_t VolumeVersionHistory(VxemSession& session, ModuleCall& call);
// 8: remote vxtape, selection flag (unsigned int), first-page flag.
std::int16_t ServerList(VxemSession& session, ModuleCall& call);
// 9: remote vxtape, the computer's entry (32 bytes), first-page flag; the
// volumes before the client's merging.
std::int16_t VolumeList(VxemSession& session, ModuleCall& call);
// 10: remote vxtape, first-page flag.
std::int16_t TapeList(VxemSession& session, ModuleCall& call);
// 11: remote vxtape, the tape entry (32 bytes), first-page flag.
std::int16_t SessionList(VxemSession& session, ModuleCall& call);
// 16: no values; the 16-byte server status (sessions, state, calls, 0)
// and the count 1.
std::int16_t ServerStatus(VxemSession& session, ModuleCall& call);
// 17: remote database, short 0 (names) or 1 (strings), a byte block of
// 1 to 512 identifiers (32-bit each); their texts, each NUL-terminated, in
// order, and how many: all of them unless the block would pass
// kMostTextBytes, when the client asks again for the rest. The texts come
// from the dictionaries in this process, so that a listing's names cost
// the client one request per page instead of several per name.
inline constexpr std::uint32_t kMostIdentifiers = 512;
inline constexpr std::size_t kMostTextBytes = 60000;
std::int16_t Texts(VxemSession& session, ModuleCall& call);

}  // namespace qdsdll
