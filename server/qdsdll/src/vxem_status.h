// Function statuses of the catalog module besides those of the engine
// (status.h), which pass through unchanged.
#pragma once

#include <cstdint>

namespace qdsdll {

inline constexpr std::int16_t kOk = 0;
// The request lacks a value, has one of the wrong kind or more than the
// function takes.
inline constexpr std::int16_t kBadRequest = -1;
// No function of that number, or one this module does not offer yet.
inline constexpr std::int16_t kNotSupported = -16;
// A continuation (first-page flag 0) with no listing of the function
// started in this module session, or with other request values than the
// started one.
inline constexpr std::int16_t kNoListing = -40;
// A database handle the client session does not have open, or one of
// another database than the function lists.
inline constexpr std::int16_t kUnknownDatabase = -41;
// The listing could not be made (a database would not open, memory).
inline constexpr std::int16_t kListFailed = -42;

}  // namespace qdsdll
