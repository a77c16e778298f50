/*
 * Maps an engine status code to a fixed English sentence through one switch, keeping no state.
 * Each result is a string literal, so the pointer stays valid for the whole run and the caller
 * must not free it. Codes without a case of their own still get a text, chosen by their sign.
 */
#include "status.h"

namespace quorbis::eqdm {

const char* StatusText(int16_t status) {
  // The switch is over a plain int16_t, not an enum, so the compiler cannot warn about a missing
  // case. A status added to the header needs its case added here by hand.
  switch (status) {
    case kOk: return "No error";
    case kEndOfSet: return "End of set";
    case kNotFound: return "Not found";
    case kBadRequest: return "The request is malformed";
    case kUnknownCall: return "The call is not known";
    case kBadDatabase: return "The database is not open";
    case kBadRecord: return "The record type is not in the dictionary";
    case kBadField: return "The field is not in the dictionary";
    case kBadSet: return "The set is not in the dictionary";
    case kNoCurrent: return "There is no current record";
    case kNoOwner: return "The set has no current owner";
    case kNoMember: return "The set has no current member";
    case kDuplicate: return "A unique key already holds this value";
    case kShortValue: return "The value is shorter than the record or field";
    case kLockTimeout: return "The lock could not be obtained in time";
    case kNotKey: return "The field is not a key";
    case kReadOnly: return "The database is open for reading only";
    case kWrongType: return "The record is not of the required type";
    case kNotSupported: return "The call is not supported by this server";
    case kInTransaction: return "A transaction is already active";
    case kNoTransaction: return "No transaction is active";
    case kStorageFailed: return "The database file could not be read or written";
    case kBadMode: return "The open mode is not valid";
    case kNoDatabase: return "The database does not exist";
    case kExclusive: return "The database is open exclusively";
    case kBadTransactionId: return "The transaction id is not valid";
    case kConnected: return "The record is connected to a set";
    case kNotConnected: return "The record is not connected to the set";
    case kAlreadyConnected: return "The record is already connected to the set";
    case kTooManyOpen: return "Too many databases are open";
    case kBadAddress: return "The database address names no record";
    case kNoSpace: return "The change would leave less than the minimum free disk space";
    // Follows the sign convention of the codes: an unlisted 3 counts as informational and gives
    // "No error", while an unlisted -30 gives "Unknown error".
    default: return status < 0 ? "Unknown error" : "No error";
  }
}

}  // namespace quorbis::eqdm
