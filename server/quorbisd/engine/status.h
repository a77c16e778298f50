// Statuses of the navigational engine, as module 1 returns them: 0 success,
// small positive values informational, negative values errors. The texts are
// what d_errinfo answers.
#pragma once

#include <cstdint>

namespace quorbis::eqdm {

inline constexpr int16_t kOk = 0;
inline constexpr int16_t kEndOfSet = 1;       // no (more) members in the set; also "not a member/owner"
inline constexpr int16_t kNotFound = 2;       // no such key, record or next entry; also an empty index
inline constexpr int16_t kBadRequest = -1;    // parameters of the wrong type, number or value for the call
inline constexpr int16_t kUnknownCall = -2;   // no call with this number
inline constexpr int16_t kBadDatabase = -3;   // the database handle is not open in this session
inline constexpr int16_t kBadRecord = -4;     // record selector not in the database's dictionary
inline constexpr int16_t kBadField = -5;      // field selector not in the database's dictionary
inline constexpr int16_t kBadSet = -6;        // set selector not in the database's dictionary
inline constexpr int16_t kNoCurrent = -7;     // there is no current record
inline constexpr int16_t kNoOwner = -8;       // the set has no current owner
inline constexpr int16_t kNoMember = -9;      // the set has no current member
inline constexpr int16_t kDuplicate = -10;    // a unique key already holds this value
inline constexpr int16_t kShortValue = -11;   // a value shorter than the record or field
inline constexpr int16_t kLockTimeout = -12;  // a lock (or the database's write turn) was not obtained in time
inline constexpr int16_t kNotKey = -13;       // the field is not a key
inline constexpr int16_t kReadOnly = -14;     // the database is open for reading only
inline constexpr int16_t kWrongType = -15;    // the record is not of the type the call needs
inline constexpr int16_t kNotSupported = -16; // the call is known but this server does not offer it
inline constexpr int16_t kInTransaction = -17;
inline constexpr int16_t kNoTransaction = -18;
inline constexpr int16_t kStorageFailed = -19; // the database file could not be read or written
inline constexpr int16_t kBadMode = -20;       // open mode not valid
inline constexpr int16_t kNoDatabase = -21;    // no database of that name
inline constexpr int16_t kExclusive = -22;     // open exclusively by another session (or open here, for an exclusive open)
inline constexpr int16_t kBadTransactionId = -23;
inline constexpr int16_t kConnected = -24;     // the record is still connected to a set (d_delete)
inline constexpr int16_t kNotConnected = -25;  // the record is not a member of the set
inline constexpr int16_t kAlreadyConnected = -26;
inline constexpr int16_t kTooManyOpen = -27;   // the session has too many databases open
inline constexpr int16_t kBadAddress = -28;    // a database address that names no record of the right file
inline constexpr int16_t kNoSpace = -29;       // the change would leave less than the minimum free disk space

// The text d_errinfo gives for a status.
const char* StatusText(int16_t status);

}  // namespace quorbis::eqdm
