/*
 * Turns one numbered client call into one operation on the session's EngineSession. Call wraps the
 * request and the reply and hands them to Dispatch, which reads the arguments in the order they
 * were sent, runs the engine and puts the results in the order the client takes them. Arguments
 * are used up as they are read, so the order of the reads is part of the protocol. Checks come
 * before the engine call, so a malformed request is turned away without touching the engine's
 * state. The status of the last call is remembered for kErrInfo.
 */
#include "eqdm_session.h"

#include "descriptors.h"
#include "plat/byte_order.h"
#include "status.h"

namespace quorbis::eqdm {
namespace {

// Call numbers (the module-1 function numbers the stubs send).
enum Call : uint16_t {
  kClose = 0, kCmFree = 1, kCmLock = 2, kCmType = 3, kCoFree = 4, kCoLock = 5, kConnect = 6,
  kConnectN = 7, kCoType = 8, kCrFree = 9, kCrGet = 10, kCrLock = 11, kCrRead = 12, kCrSet = 13,
  kCrsLock = 14, kCrType = 15, kCrWrite = 16, kCsFree = 17, kCsLock = 18, kCsmGet = 19,
  kCsmRead = 20, kCsmSet = 21, kCsmWrite = 22, kCsoGet = 23, kCsoRead = 24, kCsoSet = 25,
  kCsoWrite = 26, kCurKey = 27, kDbaFree = 28, kDbaLock = 29, kDelete = 30, kDict = 31,
  kDiscon = 32, kDisDel = 33, kErrInfo = 34, kFillNew = 35, kFillNewAt = 36, kFindCo = 37,
  kFindFm = 38, kFindLm = 39, kFindNm = 40, kFindPm = 41, kGrpLock = 42, kIClose = 43,
  kIOpen = 44, kIsMember = 45, kIsOwner = 46, kKeyDel = 47, kKeyDir = 48, kKeyExist = 49,
  kKeyFind = 50, kKeyFrst = 51, kKeyLast = 52, kKeyNext = 53, kKeyPrev = 54, kKeyRdState = 55,
  kKeyRead = 56, kKeyStore = 57, kKeySzState = 58, kKeyWrState = 59, kMakeNew = 60,
  kMembers = 61, kOpen = 62, kPKeyFind = 63, kPKeyNext = 64, kPKeyPrev = 65, kRdCurr = 66,
  kRdLockModes = 67, kRecFrst = 68, kRecLast = 69, kRecNext = 70, kRecPrev = 71, kRecRead = 72,
  kRecSet = 73, kRecWrite = 74, kRelease = 75, kRtFree = 76, kRtLock = 77, kSetKey = 78,
  kStFree = 79, kStLock = 80, kSetMm = 81, kSetMo = 82, kSetMr = 83, kSetOm = 84, kSetOo = 85,
  kSetOr = 86, kSetRm = 87, kSetRo = 88, kTimeout = 89, kTrAbort = 90, kTrBegin = 91,
  kTrEnd = 92, kTrMark = 93, kTrRollback = 94, kWrCurr = 95, kGetChgInfo = 96,
  kInitialize = 97, kInsertKey = 102, kPageZeroRead = 105, kGetDD = 108, kTrActive = 109,
  kRecSetAt = 110, kCheckpoint = 111, kDbFlush = 112,
};

// One group lock request: 16-bit selector (record type or set), 16-bit
// kind, 32-bit address, 32-bit database handle, 16-bit flags (unused), lock
// type character.
constexpr size_t kGroupRequestSize = 15;
// Ties the stride to the field widths listed above. The kGrpLock loop reads at fixed offsets 0, 2,
// 4, 8 and 14, so a change to the layout must change those too.
static_assert(2 + 2 + 4 + 4 + 2 + 1 == kGroupRequestSize);

// The kind from the request is the index into the table, so the order of the entries is part of
// the protocol. Kind 2 gives kAddress; kind 6 or more returns false and leaves the item as it was.
bool GroupItem(uint16_t kind, LockItem* item) {
  static constexpr LockItem kItems[] = {LockItem::kRecordType,    LockItem::kSet,
                                        LockItem::kAddress,       LockItem::kCurrentRecord,
                                        LockItem::kCurrentMember, LockItem::kCurrentOwner};
  if (kind >= std::size(kItems)) return false;
  *item = kItems[kind];
  return true;
}

}  // namespace

// engine_ receives this object as its access check. It is declared after info_ and policy_, so
// both are already set when it is built.
EqdmSession::EqdmSession(Engine& engine, const SessionInfo& info, AccessPolicy* policy)
    : info_(info), policy_(policy), engine_(engine, this) {}

// Reached through the AccessCheck base that the constructor passes to engine_. With no policy
// every open gets 0; otherwise the policy's status is returned unchanged.
int16_t EqdmSession::CheckOpen(const std::string& name) {
  return policy_ ? policy_->CheckOpen(info_.user, name) : 0;
}

int16_t EqdmSession::Call(uint16_t function, RpcParmList* request, RpcParmList* reply) {
  // Cleared at the start of a call and not at its end, so strings kept for a reply live on after
  // Call returns, until the next call. The deque matters as well: appending to it does not move
  // the strings already there.
  kept_.clear();
  Request in(request);
  Reply out(reply, &kept_);
  int16_t status = Dispatch(function, in, out);
  // kErrInfo leaves the remembered status alone, so asking for the text twice gives the same
  // answer, and a malformed kErrInfo does not hide the error being asked about.
  if (function != kErrInfo) last_status_ = status;
  return status;
}

// Splits a handle into session and database number. With remote session 5, handle 0x00050002 has 5
// in its high half, which must match, and 2 in its low half, which becomes the database number. A
// number without a schema in this session gives kBadDatabase, the same status as a foreign handle.
int16_t EqdmSession::TakeDb(Request& in, uint16_t* db) {
  uint32_t handle = 0;
  if (!in.Long(&handle)) return kBadRequest;
  if (static_cast<int16_t>(handle >> 16) != info_.remote_session) return kBadDatabase;
  *db = static_cast<uint16_t>(handle);
  return engine_.SchemaOf(*db) ? kOk : kBadDatabase;
}

// The session id must be the caller's own. A mismatch counts as a malformed request here, not as a
// bad database as in TakeDb.
int16_t EqdmSession::TakeSession(Request& in) {
  int16_t session = 0;
  if (!in.Short(&session)) return kBadRequest;
  return session == info_.remote_session ? kOk : kBadRequest;
}

int16_t EqdmSession::Dispatch(uint16_t function, Request& in, Reply& out) {
  EngineSession& e = engine_;
  // Shared by all the cases: the shapes below capture these by reference and fill them, so a case
  // may use them only after its shape has run. The zero and empty starting values are also what a
  // result holds when the shape fails.
  uint16_t db = 0, a = 0, b = 0;
  uint32_t x = 0, y = 0;
  std::string text, value;
  int16_t rc = kOk;

  // Argument shapes. Each returns kOk when the arguments were all there,
  // of the right kinds, and nothing followed them.
  auto db_only = [&] { return (rc = TakeDb(in, &db)) == kOk && in.End() ? kOk : rc ? rc : kBadRequest; };
  // The handle is the last argument, so the longer shapes read their own arguments first and end
  // in db_only, which also checks that nothing is left over. && stops at the first argument that
  // does not fit, so a bad leading argument gives kBadRequest before the handle is looked at.
  auto short_db = [&] { return in.Short(&a) ? db_only() : kBadRequest; };
  auto long_db = [&] { return in.Long(&x) ? db_only() : kBadRequest; };
  auto short_short_db = [&] { return in.Short(&a) && in.Short(&b) ? db_only() : kBadRequest; };
  auto short_long_db = [&] { return in.Short(&a) && in.Long(&x) ? db_only() : kBadRequest; };
  auto short_text_db = [&] { return in.Short(&a) && in.Text(&text) ? db_only() : kBadRequest; };
  auto short_value_db = [&] { return in.Short(&a) && in.Value(&value) ? db_only() : kBadRequest; };
  auto long_value_db = [&] { return in.Long(&x) && in.Value(&value) ? db_only() : kBadRequest; };
  auto session_only = [&] { return (rc = TakeSession(in)) == kOk && in.End() ? kOk : rc ? rc : kBadRequest; };
  auto text_session = [&] { return in.Text(&text) ? session_only() : kBadRequest; };
  auto short_session = [&] { return in.Short(&a) ? session_only() : kBadRequest; };
// Returns from Dispatch itself when the shape fails, so the engine call after it runs only with
// complete arguments. It puts no result, so a call whose client expects one needs WITH_RESULT or
// its own puts.
#define ARGS(shape)                            \
  do {                                         \
    if (int16_t bad = shape(); bad != kOk) return bad; \
  } while (0)
// Calls with one result: the result is put whatever the status, so that the
// client can always take it.
#define WITH_RESULT(put, shape, call) \
  do {                                \
    int16_t st = shape();             \
    if (st == kOk) st = (call);       \
    put;                              \
    return st;                        \
  } while (0)

  switch (function) {
    // ---- Databases and sessions.
    case kOpen:
    case kIOpen: {
      std::string mode;
      uint16_t number = 0;
      // The order is name, mode, session id. The number stays 0 if the arguments do not fit, and
      // it is put in either case.
      int16_t st = in.Text(&text) && in.Text(&mode) ? session_only() : kBadRequest;
      if (st == kOk) st = e.Open(text, mode, &number);
      out.Short(static_cast<int16_t>(number));
      return st;
    }
    // kClose names only the session and closes all of its databases; kIClose takes a handle and
    // closes that one.
    case kClose: ARGS(session_only); return e.CloseAll();
    case kIClose: ARGS(db_only); return e.Close(db);
    case kInitialize: ARGS(db_only); return e.Initialize(db);
    case kDbFlush: ARGS(db_only); return e.Flush(db);
    case kCheckpoint: ARGS(session_only); return e.Checkpoint();
    case kTimeout: ARGS(short_session); return e.SetTimeout(static_cast<int16_t>(a));
    case kErrInfo: {
      int16_t length = 0;
      int16_t st = in.Short(&length) && length >= 0 ? session_only() : kBadRequest;
      std::string t = StatusText(last_status_);
      // Cuts the text to one byte less than the client's length. With length 10, a text of 25
      // bytes becomes 9, while one of 9 bytes stays whole. Length 0 sets no limit. The sign was
      // checked above, so the cast cannot turn a negative length into a huge one, and such a
      // request gets an empty text.
      if (length > 0 && t.size() >= static_cast<size_t>(length)) t.resize(length - 1);
      out.Text(st == kOk ? t : "");
      return st;
    }
    case kDict: {
      int16_t s1 = 0, s2 = 0;
      // Sized and zeroed in advance, so that a request with bad arguments still gets a block of
      // the full item size.
      std::string block(kDictItemSize, '\0'), name;
      int16_t st = in.Short(&s1) && in.Short(&s2) ? db_only() : kBadRequest;
      if (st == kOk) st = DictItem(*e.SchemaOf(db), s1, s2, &block, &name);
      out.Bytes(block);
      out.Text(name);
      return st;
    }
    case kGetDD: {
      int16_t kind = 0;
      std::vector<RpcParm> entries;
      int16_t st = in.Short(&kind) && in.Long(&x) ? db_only() : kBadRequest;
      if (st == kOk) st = Describe(*e.SchemaOf(db), kind, x, &entries);
      out.Short(static_cast<int16_t>(entries.size()));
      out.Short(static_cast<int16_t>(DescribedSize(entries)));
      // The entries go out as the memory image of the RpcParm array, so the layout of that struct
      // is part of the reply. On bad arguments the list is empty and the count is 0.
      out.Bytes(std::string(reinterpret_cast<const char*>(entries.data()), entries.size() * sizeof(RpcParm)));
      return st;
    }

    // ---- Records.
    case kFillNew: ARGS(short_value_db); return e.FillNew(db, a, value);
    case kFillNewAt: {
      uint32_t address = 0;
      if (!in.Short(&a) || !in.Value(&value) || !in.Long(&address)) return kBadRequest;
      ARGS(db_only);
      // The address can be judged only after the handle, which follows it in the request. Zero is
      // refused before the engine is asked, so FillNew gets an explicit address here only when it
      // is non-zero.
      if (address == 0) return kBadAddress;
      return e.FillNew(db, a, value, address);
    }
    case kMakeNew: ARGS(short_db); return e.MakeNew(db, a);
    case kSetKey: ARGS(long_value_db); return e.SetKey(db, x, value);
    case kRecWrite: ARGS(short_value_db); return e.RecWrite(db, a, value);
    case kCrWrite: ARGS(long_value_db); return e.CrWrite(db, x, value);
    // The put is macro text that expands after the call, so it sees the value RecRead left. If the
    // shape fails, RecRead does not run and the block is empty.
    case kRecRead: WITH_RESULT(out.Bytes(value), short_db, e.RecRead(db, a, &value));
    case kCrRead: WITH_RESULT(out.Bytes(value), long_db, e.CrRead(db, x, &value));
    case kCrGet: WITH_RESULT(out.Long(y), db_only, e.CrGet(db, &y));
    case kCrSet: ARGS(long_db); return e.CrSet(db, x);
    case kCrType: WITH_RESULT(out.Short(static_cast<int16_t>(b)), db_only, e.CrType(db, &b));
    case kDelete: ARGS(db_only); return e.Delete(db);
    case kDisDel: ARGS(db_only); return e.DisDel(db);
    // The flag asks for the last record here, while in RecStep below true means forward.
    case kRecFrst: ARGS(short_db); return e.RecFirst(db, a, false);
    case kRecLast: ARGS(short_db); return e.RecFirst(db, a, true);
    case kRecNext: ARGS(db_only); return e.RecStep(db, true);
    case kRecPrev: ARGS(db_only); return e.RecStep(db, false);
    case kRecSet: ARGS(short_db); return e.RecSet(db, a);
    case kRecSetAt: ARGS(short_long_db); return e.RecSetAt(db, a, x);

    // ---- Keys.
    case kKeyFind: ARGS(long_value_db); return e.KeyFind(db, x, value);
    case kKeyFrst: ARGS(long_db); return e.KeyWalk(db, x, Step::kFirst);
    case kKeyLast: ARGS(long_db); return e.KeyWalk(db, x, Step::kLast);
    case kKeyNext: ARGS(long_db); return e.KeyWalk(db, x, Step::kNext);
    case kKeyPrev: ARGS(long_db); return e.KeyWalk(db, x, Step::kPrev);
    case kPKeyFind:
    case kPKeyNext:
    case kPKeyPrev: {
      // The three partial-key calls carry the same arguments and differ only in the step: find
      // starts at the first match, the others move on or back.
      if (!in.Long(&x) || !in.Short(&a) || !in.Short(&b) || !in.Value(&value)) return kBadRequest;
      ARGS(db_only);
      Step step = function == kPKeyFind ? Step::kFirst : function == kPKeyNext ? Step::kNext : Step::kPrev;
      return e.PKey(db, x, a, b, value, step);
    }
    case kKeyRead: WITH_RESULT(out.Bytes(value), long_db, e.KeyRead(db, x, &value));
    case kKeyExist: ARGS(long_db); return e.KeyExist(db, x);
    case kKeyStore: ARGS(long_db); return e.KeyStore(db, x);
    case kKeyDel: ARGS(long_db); return e.KeyDel(db, x);
    case kCurKey: ARGS(db_only); return e.CurKey(db);
    case kKeySzState: WITH_RESULT(out.Short(static_cast<int16_t>(b)), long_db, e.KeyStateSize(db, x, &b));
    case kKeyRdState: WITH_RESULT(out.Bytes(value), long_db, e.KeyStateRead(db, x, &value));
    case kKeyWrState: ARGS(long_value_db); return e.KeyStateWrite(db, x, value);
    case kInsertKey: {
      int16_t length = 0;
      if (!in.Long(&x) || !in.Value(&value) || !in.Short(&length) || !in.Long(&y)) return kBadRequest;
      ARGS(db_only);
      // The length is sent apart from the value and must agree with it: 8 goes only with a value
      // of 8 bytes. It is checked after the handle, so a bad handle is reported first.
      if (length < 0 || static_cast<size_t>(length) != value.size()) return kBadRequest;
      return e.InsertKey(db, x, value, y);
    }

    // ---- Sets.
    case kSetOr: ARGS(short_db); return e.SetFromRecord(db, a, true);
    case kSetMr: ARGS(short_db); return e.SetFromRecord(db, a, false);
    case kSetRo: ARGS(short_db); return e.RecordFromSet(db, a, true);
    case kSetRm: ARGS(short_db); return e.RecordFromSet(db, a, false);
    case kSetOo: ARGS(short_short_db); return e.SetFromSet(db, a, true, b, true);
    case kSetOm: ARGS(short_short_db); return e.SetFromSet(db, a, true, b, false);
    case kSetMo: ARGS(short_short_db); return e.SetFromSet(db, a, false, b, true);
    case kSetMm: ARGS(short_short_db); return e.SetFromSet(db, a, false, b, false);
    case kCsoSet: ARGS(short_long_db); return e.SetFromAddress(db, a, true, x);
    case kCsmSet: ARGS(short_long_db); return e.SetFromAddress(db, a, false, x);
    case kCsoGet: WITH_RESULT(out.Long(y), short_db, e.CurrentOf(db, a, true, &y));
    case kCsmGet: WITH_RESULT(out.Long(y), short_db, e.CurrentOf(db, a, false, &y));
    case kCoType: WITH_RESULT(out.Short(static_cast<int16_t>(b)), short_db, e.TypeOf(db, a, true, &b));
    case kCmType: WITH_RESULT(out.Short(static_cast<int16_t>(b)), short_db, e.TypeOf(db, a, false, &b));
    case kCsoRead:
    case kCsmRead: {
      int16_t st = in.Short(&a) && in.Long(&x) ? db_only() : kBadRequest;
      // One branch serves both reads, and the call number picks the side: true for kCsoRead, false
      // for kCsmRead.
      if (st == kOk) st = e.ReadOf(db, a, function == kCsoRead, x, &value);
      out.Bytes(value);
      return st;
    }
    case kCsoWrite:
    case kCsmWrite:
      if (!in.Short(&a) || !in.Long(&x) || !in.Value(&value)) return kBadRequest;
      ARGS(db_only);
      return e.WriteOf(db, a, function == kCsoWrite, x, value);
    case kFindFm: ARGS(short_db); return e.Find(db, a, Step::kFirst);
    case kFindLm: ARGS(short_db); return e.Find(db, a, Step::kLast);
    case kFindNm: ARGS(short_db); return e.Find(db, a, Step::kNext);
    case kFindPm: ARGS(short_db); return e.Find(db, a, Step::kPrev);
    case kFindCo: ARGS(short_db); return e.FindOwner(db, a);
    case kConnect: ARGS(short_db); return e.Connect(db, a);
    case kDiscon: ARGS(short_db); return e.Disconnect(db, a);
    case kIsMember: ARGS(short_db); return e.IsMember(db, a);
    case kIsOwner: ARGS(short_db); return e.IsOwner(db, a);
    case kMembers: WITH_RESULT(out.Long(y), short_db, e.Members(db, a, &y));

    // ---- Currency tables.
    case kRdCurr: {
      int16_t length = 0;
      // The client's length is only checked for its sign. The block goes out whole, followed by
      // its own size.
      int16_t st = in.Short(&length) && length >= 0 ? db_only() : kBadRequest;
      if (st == kOk) st = e.ReadCurrency(db, &value);
      out.Bytes(value);
      out.Short(static_cast<int16_t>(value.size()));
      return st;
    }
    case kWrCurr: {
      uint16_t length = 0;
      if (!in.Value(&value) || !in.Short(&length)) return kBadRequest;
      ARGS(db_only);
      // Read as unsigned, so no sign check is needed. A table whose size differs from the stated
      // length is refused before any currency changes.
      if (length != value.size()) return kBadRequest;
      return e.WriteCurrency(db, value);
    }

    // ---- Locks.
    case kCrLock: {
      if (!in.Text(&text)) return kBadRequest;
      ARGS(db_only);
      // The current record needs no selector, so the id is 0. The member and owner locks below
      // pass the set selector in a instead.
      return e.Lock(db, LockItem::kCurrentRecord, 0, text);
    }
    case kCrFree: ARGS(db_only); return e.Free(db, LockItem::kCurrentRecord, 0);
    case kCmLock: ARGS(short_text_db); return e.Lock(db, LockItem::kCurrentMember, a, text);
    case kCmFree: ARGS(short_db); return e.Free(db, LockItem::kCurrentMember, a);
    case kCoLock: ARGS(short_text_db); return e.Lock(db, LockItem::kCurrentOwner, a, text);
    case kCoFree: ARGS(short_db); return e.Free(db, LockItem::kCurrentOwner, a);
    case kRtLock: ARGS(short_text_db); return e.Lock(db, LockItem::kRecordType, a, text);
    case kRtFree: ARGS(short_db); return e.Free(db, LockItem::kRecordType, a);
    case kStLock:
    case kCsLock:
    // These three calls make the same set lock, and both free calls below release by the same item
    // and selector.
    case kCrsLock: ARGS(short_text_db); return e.Lock(db, LockItem::kSet, a, text);
    case kStFree:
    case kCsFree: ARGS(short_db); return e.Free(db, LockItem::kSet, a);
    case kDbaLock: {
      if (!in.Long(&x) || !in.Text(&text)) return kBadRequest;
      ARGS(db_only);
      return e.Lock(db, LockItem::kAddress, x, text);
    }
    case kDbaFree: ARGS(long_db); return e.Free(db, LockItem::kAddress, x);
    case kGrpLock: {
      uint16_t count = 0;
      if (!in.Value(&value) || !in.Short(&count)) return kBadRequest;
      ARGS(session_only);
      // Three requests need exactly 45 bytes. An empty group is refused, and so is a block with
      // bytes missing or left over, so the reads in the loop stay inside the value.
      if (count == 0 || value.size() != static_cast<size_t>(count) * kGroupRequestSize) return kBadRequest;
      std::vector<EngineSession::GroupRequest> requests;
      // Requests are only collected here. GroupLock runs once all of them are decoded, so a bad
      // third request returns before the first two have locked anything.
      for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(value.data()) + i * kGroupRequestSize;
        EngineSession::GroupRequest r;
        if (!GroupItem(plat::GetU16(p + 2), &r.item)) return kBadRequest;
        // Only the address kind takes its id from the 32-bit field at offset 4; the others use the
        // 16-bit selector at offset 0.
        r.id = r.item == LockItem::kAddress ? plat::GetU32(p + 4) : plat::GetU16(p);
        uint32_t handle = plat::GetU32(p + 8);
        // Each request has its own handle, so one group can span several databases, but each
        // handle must belong to this session, as in TakeDb.
        if (static_cast<int16_t>(handle >> 16) != info_.remote_session) return kBadDatabase;
        r.db = static_cast<uint16_t>(handle);
        r.type = std::string(1, static_cast<char>(p[14]));
        requests.push_back(r);
      }
      return e.GroupLock(requests);
    }

    // ---- Transactions.
    case kTrBegin: ARGS(text_session); return e.TrBegin(text);
    case kTrMark: ARGS(text_session); return e.TrMark(text);
    case kTrRollback: ARGS(text_session); return e.TrRollback(text);
    case kTrEnd: ARGS(session_only); return e.TrEnd();
    case kTrAbort: ARGS(session_only); return e.TrAbort();
    case kTrActive: {
      int16_t st = session_only();
      out.Short(e.TrActive() ? 1 : 0);
      return st;
    }

    // ---- Known calls this server does not offer; their arguments are not
    // looked at, and the results the client takes are there (zeroed).
    // Read-lock modes: this engine never holds a read back, so every mode is
    // accepted and changes nothing (the catalog client sends (1, 1) after
    // every login).
    case kRdLockModes:
      // The modes are read although they have no effect, so a request with missing arguments or
      // another session's id still fails.
      if (!in.Short(&a) || !in.Short(&b)) return kBadRequest;
      return session_only();

    case kConnectN:
    case kKeyDir:
    case kRelease:
      return kNotSupported;
    case kGetChgInfo:
      out.Bytes(std::string(12, '\0'));
      return kNotSupported;
    case kPageZeroRead:
      out.Bytes(std::string());
      return kNotSupported;

    default:
      // Numbers in the gaps of the enum, such as 98 to 101, and those above 112 end here with no
      // argument read and no result put.
      return kUnknownCall;
  }
#undef ARGS
#undef WITH_RESULT
}

}  // namespace quorbis::eqdm
