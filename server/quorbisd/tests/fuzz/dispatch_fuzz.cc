// Fuzz target: the server's request dispatch (see dispatch_fuzz.h).
#include "dispatch_fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

#include "basekit.h"
#include "callhub.h"
#include "client_session.h"
#include "plat/clock.h"
#include "plat/platform.h"
#include "plat/registry.h"
#include "quorbis_server.h"
#include "server_settings.h"

namespace quorbis_fuzz {
namespace {

// Run stops after this many arguments, and input bytes left over after the last one are ignored.
constexpr std::size_t kMaxArguments = 24;
constexpr const char* kAdmin = "fuzzadmin";
constexpr const char* kUser = "fuzzuser";
constexpr const char* kPassword = "fuzz-pass";
// Requests carry this module number once Run has attached "_eqdm". Login and the attach itself go
// to module 0.
constexpr std::uint16_t kEngineModule = 1;

// Millions of refused requests are logged; nobody reads them here.
class QuietEventLog final : public plat::EventLog {
 public:
  void Report(const std::string&, plat::EventType, std::uint16_t, std::uint32_t,
              const std::vector<std::string>&) override {}
};

struct FreeList {
  void operator()(RpcParmList* list) const { rpc_freeParmList(list); }
};
using ListPtr = std::unique_ptr<RpcParmList, FreeList>;

// Reads the input front to back; past its end every byte is 0.
class Input {
 public:
  // Holds a pointer to the caller's bytes, not a copy, so they must outlive this object.
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // The result has length n even when the input runs out: Bytes(4) with two bytes left gives those
  // two and then two zeros. The last argument of an input may therefore be cut short and still be
  // well formed.
  std::vector<std::uint8_t> Bytes(std::size_t n) {
    std::vector<std::uint8_t> out(n, 0);
    for (std::size_t i = 0; i < n && at_ < size_; ++i) out[i] = data_[at_++];
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Scalar type codes by form, with their widths; 0 for the other kinds.
constexpr std::uint16_t kFormCode[14] = {RPC_T_CHAR,  RPC_T_DOUBLE, RPC_T_FLOAT, RPC_T_INT,   RPC_T_LONG,
                                         RPC_T_SHORT, RPC_T_BYTES,  RPC_T_UCHAR, RPC_T_UINT,  RPC_T_ULONG,
                                         RPC_T_USHORT, RPC_T_STRUCT, RPC_T_STRING, 0};
// Indexed by type code, not by form. Blocks, strings and structures have width 0, so a division by
// an entry needs a guard, as in MakeInput.
constexpr unsigned kWidth[16] = {0, 1, 8, 4, 4, 4, 2, 0, 1, 4, 4, 2, 0, 0, 0, 0};

// Builds the request message: the two leading values, then the arguments.
class RequestBuilder {
 public:
  // `session` is not put into the message here. It is kept so that Add can turn a placeholder into
  // a database handle of that session.
  RequestBuilder(std::uint16_t module, std::uint16_t function, std::int16_t session = 0)
      : list_(dpl_makeDataDesc(8, nullptr, 0)), session_(session) {
    if (!list_) return;
    rpc_putParm(list_.get(), RPC_T_USHORT, &module, 0);
    rpc_putParm(list_.get(), RPC_T_USHORT, &function, 0);
  }

  // Takes one argument from the input: a form byte, then a length for blocks, arrays and
  // structures, then the data. The whole form byte, flag bits included, is reduced modulo 14 to
  // pick the type, so form 0x80 (128 % 14 = 2) is an array of RPC_T_FLOAT. MakeInput picks the
  // type in the same way, so a change to the table or to the order of reads must be made in both.
  void Add(Input& in) {
    std::uint8_t form = in.Byte();
    bool array = (form & 0x80) != 0;
    // One byte, or two with the low byte first when 0x40 is set: 0x2C 0x01 then means 300.
    auto length = [&] {
      std::size_t n = in.Byte();
      if (form & 0x40) n |= std::size_t{in.Byte()} << 8;
      return n;
    };
    std::uint16_t code = kFormCode[form % 14];
    if (code == 0) {  // a null block or string
      rpc_putParm(list_.get(), (form & 1) ? RPC_T_STRING : RPC_T_BYTES, nullptr, 0);
      return;
    }
    // A string gets its terminator here and the count includes it, so three input bytes give a
    // count of 4. The terminator must be added before the put, because push_back may move the
    // buffer.
    if (code == RPC_T_STRING || code == RPC_T_BYTES) {
      std::vector<std::uint8_t>& kept = Keep(in.Bytes(length()));
      if (code == RPC_T_STRING) kept.push_back(0);
      rpc_putParm(list_.get(), code, kept.data(), static_cast<std::uint16_t>(kept.size()));
      return;
    }
    if (code == RPC_T_STRUCT) {
      // A structure of a short and a character array, `elements` times.
      std::size_t chars = length();
      // The count follows the length in the input and ends up between 1 and 7: a byte of 10 gives
      // 2, and a byte of 8 gives 0, which is raised to 1.
      std::size_t elements = array ? std::max<std::size_t>(1, in.Byte() % 8) : 1;
      // Elements are packed without padding: the short takes 2 bytes and the characters follow.
      // With 5 characters and 3 elements, 21 bytes are read.
      std::size_t size = 2 + chars;
      std::vector<std::uint8_t>& kept = Keep(in.Bytes(size * elements));
      RpcParm desc[4] = {};
      desc[0].type = array ? RPC_T_STRUCT | RPC_F_ARRAY : RPC_T_STRUCT;
      desc[0].count = static_cast<std::uint16_t>(array ? elements : 0);
      desc[1].type = RPC_T_SHORT;
      desc[2].type = RPC_T_CHAR | RPC_F_ARRAY;
      desc[2].count = static_cast<std::uint16_t>(chars);
      desc[3].type = RPC_T_END | RPC_F_LAST;
      rpc_putStructParm(list_.get(), desc, kept.data());
      return;
    }
    unsigned width = kWidth[code];
    if (array) {
      // The length counts elements, not bytes: 3 elements of width 4 read 12 bytes.
      std::size_t n = length();
      std::vector<std::uint8_t>& kept = Keep(in.Bytes(n * width));
      rpc_putParm(list_.get(), code | RPC_F_ARRAY, kept.data(), static_cast<std::uint16_t>(n));
      return;
    }
    // Unlike a block, this vector is gone when Add returns, so the code relies on the put taking a
    // scalar's value at once.
    std::vector<std::uint8_t> value = in.Bytes(width);
    // The session id is known only after login, so a stored input cannot contain it and uses
    // 0x7FFF in the high half instead. For session 3 the bytes 01 00 FF 7F become 01 00 03 00,
    // which is 0x00030001. The width test comes first because narrower values have no bytes 2 and
    // 3.
    if (width == 4 && code != RPC_T_FLOAT && value[2] == 0xFF && value[3] == 0x7F) {
      // 0x7FFFnnnn: database nnnn of the caller's own session.
      value[2] = static_cast<std::uint8_t>(session_);
      value[3] = static_cast<std::uint8_t>(session_ >> 8);
    }
    rpc_putParm(list_.get(), code, value.data(), 0);
  }

  void AddShort(std::int16_t value) { rpc_putParm(list_.get(), RPC_T_SHORT, &value, 0); }
  // The list refers to the text until Encode copies it into the message, so `text` must live that
  // long.
  void AddText(const char* text) { rpc_putParm(list_.get(), RPC_T_STRING, const_cast<char*>(text), 0); }

  // The encoded message; false when the arguments do not fit one.
  bool Encode(std::vector<std::uint8_t>* out) {
    // Add does not look at the results of its puts; the list's error field is checked here
    // instead.
    if (!list_ || list_->error) return false;
    void* bytes = nullptr;
    std::uint16_t length = 0;
    if (dpl_encodeNative(list_.get(), &bytes, &length) != RPC_S_OKAY) return false;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    out->assign(p, p + length);  // the list keeps and frees the buffer
    return true;
  }

 private:
  // Owns a block's data until the message is encoded, since the list only points to it. A deque
  // leaves earlier elements in place when it grows, so references handed out before stay valid.
  std::vector<std::uint8_t>& Keep(std::vector<std::uint8_t> bytes) {
    // Never an empty vector's null data: an empty block stays a block.
    if (bytes.empty()) bytes.reserve(1);
    return kept_.emplace_back(std::move(bytes));
  }

  ListPtr list_;
  std::int16_t session_;
  std::deque<std::vector<std::uint8_t>> kept_;
};

// The call result and function status of a reply; false when it does not
// decode (which no request may cause).
bool ReplyStatus(const std::vector<std::uint8_t>& reply, std::int16_t* result, std::int16_t* status,
                 std::int16_t* first_short = nullptr) {
  // The decoder takes a 16-bit length; a longer reply would be silently cut by the cast below.
  if (reply.empty() || reply.size() > 0xFFFF) return false;
  void* copy = rm_getMemory(static_cast<std::uint32_t>(reply.size()), 0);
  std::memcpy(copy, reply.data(), reply.size());
  RpcParmList* raw = nullptr;
  // The copy is freed here only when decoding fails. After a success this code counts on the list
  // to own it, so freeing it here as well would free it twice.
  if (dpl_decodeNative(&raw, copy, static_cast<std::uint16_t>(reply.size())) != RPC_S_OKAY) {
    rm_freeMemory(copy, 0);
    return false;
  }
  ListPtr list(raw);
  // The order matters: the call result comes first, then the function status, and after them the
  // function's own values.
  if (rpc_getParm(list.get(), result, nullptr) != RPC_S_OKAY ||
      rpc_getParm(list.get(), status, nullptr) != RPC_S_OKAY)
    return false;
  // The result is ignored because many replies have no third value; the caller's variable then
  // keeps what it held.
  if (first_short) rpc_getParm(list.get(), first_short, nullptr);
  return true;
}

// The server and one logged-in connection per kind of caller, made once:
// a login costs a password derivation.
class Harness {
 public:
  Harness() {
    // The root must be settled before the platform is made and the schema setting is written,
    // since both read it from the environment. An empty variable counts as unset. mkdtemp writes
    // the final name into the array, so it cannot be a constant.
    if (const char* root = std::getenv("VAULTRIX_ROOT"); !root || !*root) {
      static char dir[] = "/tmp/quorbis-dispatch-fuzz.XXXXXX";
      if (!mkdtemp(dir)) std::abort();
      setenv("VAULTRIX_ROOT", dir, 1);
    }
    platform_ = std::make_unique<plat::Platform>(plat::Root::FromEnvironment(), plat::Clock::Default(), events_);
    // Has to come before the server opens, so that the schema directory is already among its
    // settings.
    UseShippedSchemas();
    log_ = std::make_unique<quorbis::ServerLog>(events_, false);
    server_ = std::make_unique<quorbis::QuorbisServer>(*platform_, *log_);
    std::string error;
    if (!server_->Open(&error)) {
      std::fprintf(stderr, "dispatch fuzz: the server does not open: %s\n", error.c_str());
      std::abort();
    }
    // Thousands of logins: a password derivation of the usual cost each
    // would take most of the time.
    quorbis::Catalog& catalog = *server_->context().catalog;
    catalog.set_password_iterations(1);
    catalog.SetUser(kAdmin, kPassword, true);
    // The ordinary user is not created here; LoggedIn adds it when an input first asks for it.
    catalog.DeleteUser(kUser);
    admin_ = std::make_unique<quorbis::ClientSession>(server_->context());
    user_ = std::make_unique<quorbis::ClientSession>(server_->context());
  }

  // Byte 0 holds flags: 1 for the engine module, 2 to append the session id, 4 for the ordinary
  // user. Byte 1 is the function number and the rest are arguments. An input starting 05 03 calls
  // function 3 of module 1 as the ordinary user.
  void Run(Input& in) {
    std::uint8_t flags = in.Byte();
    std::uint8_t function = in.Byte();
    bool module1 = flags & 1;
    // If the ordinary user cannot be logged in, the request runs as the administrator; if that
    // fails too, the input is dropped.
    bool ordinary = (flags & 4) && LoggedIn(*user_, kUser, false);
    if (!ordinary && !LoggedIn(*admin_, kAdmin, true)) return;
    quorbis::ClientSession& session = ordinary ? *user_ : *admin_;
    // Read after LoggedIn, which may just have stored a new id.
    std::int16_t id = ordinary ? user_id_ : admin_id_;
    // Attached anew for each such input, as an earlier request may have undone it. The status is
    // not examined; only a reply that does not decode aborts.
    if (module1 && !Call(session, Request(0, quorbis::kFnAttachModule, "_eqdm", id))) std::abort();
    RequestBuilder request(module1 ? kEngineModule : 0, function, id);
    for (std::size_t n = 0; n < kMaxArguments && !in.done(); ++n) request.Add(in);
    if (flags & 2) request.AddShort(id);
    std::vector<std::uint8_t> message;
    // Arguments that do not make up a message are no finding, so the input is skipped.
    if (!request.Encode(&message)) return;
    // Every request, however malformed, gets a reply that decodes.
    if (!Call(session, message)) std::abort();
  }

 private:
  static void UseShippedSchemas() {
    plat::Registry registry(plat::Root::FromEnvironment().RegistryDir());
    plat::RegKey key;
    if (registry.CreateKey(plat::Hive::kLocalMachine, quorbis::kSettingsKey, "", 0, plat::KEY_ALL_ACCESS, &key,
                           nullptr) != plat::kSuccess)
      std::abort();
    key.SetString("SchemaDirectory", std::string(VAULTRIX_SOURCE_DIR) + "/server/quorbisd/schemas");
  }

  static std::vector<std::uint8_t> Request(std::uint16_t module, std::uint16_t function, const char* text,
                                           std::int16_t id) {
    RequestBuilder b(module, function);
    b.AddText(text);
    b.AddShort(id);
    std::vector<std::uint8_t> out;
    b.Encode(&out);
    return out;
  }

  // Hands the message straight to the session, with no transport between. The return value says
  // only whether the reply decoded; a refused request still returns true. `status` receives the
  // call result if it is not 0, otherwise the function status.
  static bool Call(quorbis::ClientSession& session, const std::vector<std::uint8_t>& message,
                   std::int16_t* status = nullptr, std::int16_t* first = nullptr) {
    std::vector<std::uint8_t> reply;
    session.Answer(message, &reply);
    std::int16_t result = 0, got = 0;
    if (!ReplyStatus(reply, &result, &got, first)) return false;
    if (status) *status = result != 0 ? result : got;
    return true;
  }

  // Logs the session in again when a request ended its login (a logout, or a
  // user changed or removed by an earlier request).
  bool LoggedIn(quorbis::ClientSession& session, const char* user, bool administrator) {
    quorbis::Catalog& catalog = *server_->context().catalog;
    // Being logged in is not enough: an earlier request may have changed the user's rights while
    // the session stayed open.
    if (session.logged_in() && catalog.IsAdministrator(user) == administrator) return true;
    // The account is repaired only when its password or rights no longer match; after a plain
    // logout the login below is enough.
    if (catalog.CheckLogin(user, kPassword) != 0 || catalog.IsAdministrator(user) != administrator) {
      if (administrator) {
        catalog.SetLoginAllowed(user, true);
        if (!catalog.SetUser(user, kPassword, true)) return false;
      } else {
        // Deleting first drops whatever earlier requests did to the account. The result is ignored
        // because the user may not exist yet.
        catalog.DeleteUser(user);
        quorbis::UserInfo info{user, "", false};
        if (catalog.AddUser(info, kPassword) != 0) return false;
      }
      catalog.SetLoginAllowed(user, true);
    }
    RequestBuilder login(0, quorbis::kFnLogin);
    login.AddText(server_->context().settings.server_name.c_str());
    login.AddText(user);
    login.AddText(kPassword);
    login.AddShort(1);
    std::vector<std::uint8_t> message;
    login.Encode(&message);
    std::int16_t status = 0, id = 0;
    // The new session id is the first value after the two statuses of the login reply.
    if (!Call(session, message, &status, &id) || status != 0) return false;
    (administrator ? admin_id_ : user_id_) = id;
    return true;
  }

  // Members are destroyed in reverse order, so the sessions go before the server, and the server
  // before the log, platform and event log it was built on. Keep this order.
  QuietEventLog events_;
  std::unique_ptr<plat::Platform> platform_;
  std::unique_ptr<quorbis::ServerLog> log_;
  std::unique_ptr<quorbis::QuorbisServer> server_;
  std::unique_ptr<quorbis::ClientSession> admin_;
  std::unique_ptr<quorbis::ClientSession> user_;
  std::int16_t admin_id_ = 0;
  std::int16_t user_id_ = 0;
};

void PutLength(std::vector<std::uint8_t>* out, std::uint8_t* form, std::size_t n) {
  if (n > 0xFF) *form |= 0x40;
  out->push_back(*form);
  out->push_back(static_cast<std::uint8_t>(n));
  if (n > 0xFF) out->push_back(static_cast<std::uint8_t>(n >> 8));
}

}  // namespace

// The harness is built on the first call and kept, so changes one input makes to users or
// databases are still there for the next. A failure may therefore depend on the inputs run before
// it.
void DispatchOne(const std::uint8_t* data, std::size_t size) {
  static Harness harness;
  Input in(data, size);
  harness.Run(in);
}

// Writes the layout that Run and Add read. Engine function 5 with SeedShort(2) and the session id
// gives 03 05 05 02 00: flags, function, form, then the value. The data is copied as given, so a
// scalar with too few bytes would take the rest from the next argument.
std::vector<std::uint8_t> MakeInput(bool module1, std::uint8_t function, const std::vector<SeedArg>& args,
                                    bool session_id, bool ordinary_user) {
  std::vector<std::uint8_t> out;
  out.push_back(static_cast<std::uint8_t>((module1 ? 1 : 0) | (session_id ? 2 : 0) | (ordinary_user ? 4 : 0)));
  out.push_back(function);
  for (const SeedArg& a : args) {
    std::uint8_t form = a.form;
    std::uint16_t code = kFormCode[form % 14];
    bool scalar = code != 0 && code != RPC_T_STRING && code != RPC_T_BYTES && code != RPC_T_STRUCT &&
                  !(form & 0x80);
    // Scalars and null blocks carry no length; Add knows their size from the form.
    if (scalar || code == 0) {
      out.push_back(form);
    } else {
      std::size_t n = a.data.size();
      // Five data bytes are a short and 3 characters, so 3 is written.
      if (code == RPC_T_STRUCT) n = n >= 2 ? n - 2 : 0;  // the character array after the short
      // Form 0x80 with 12 data bytes is an array of 3 floats. The guard avoids a division by zero
      // for strings and byte blocks that have the array bit set.
      if ((form & 0x80) && code != RPC_T_STRUCT) n /= std::max(1u, kWidth[code]);
      PutLength(&out, &form, n);
      // Add reads an element count after the length of a structure array; the data here makes up
      // one element.
      if (code == RPC_T_STRUCT && (form & 0x80)) out.push_back(1);
    }
    out.insert(out.end(), a.data.begin(), a.data.end());
  }
  return out;
}

// Form 12 is RPC_T_STRING in kFormCode. No terminator is stored, because Add appends one.
SeedArg SeedText(const std::string& text) { return {12, std::vector<std::uint8_t>(text.begin(), text.end())}; }
SeedArg SeedShort(std::int16_t value) {
  return {5, {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)}};
}
// Low byte first, as Add expects. SeedLong(0x7FFF0001) stands for database 1 of whichever session
// sends the request.
SeedArg SeedLong(std::uint32_t value) {
  return {9, {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
              static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)}};
}
SeedArg SeedBlock(const std::vector<std::uint8_t>& bytes) { return {6, bytes}; }
SeedArg SeedChar(std::uint8_t value) { return {0, {value}}; }

}  // namespace quorbis_fuzz

#ifdef QUORBIS_LIBFUZZER
// A bad reply ends the process through abort in Run, so there is nothing to report in the return
// value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quorbis_fuzz::DispatchOne(data, size);
  return 0;
}
#endif
