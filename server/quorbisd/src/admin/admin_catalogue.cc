// Devices, extension modules and families. A device: name (10) and the
// directory it stands for (48). A module: name (12) and library (10), kept
// with the registrations of s_emAdd. A family: name (8) and its 16-bit
// value, which for "vxdbnt" is the databases' access mode; its members are
// database names (10).
#include <cstring>

#include "admin_functions.h"
#include "extension_module.h"

namespace quorbis::admin {
namespace {

// Each record size is the sum of its fields: 10 + 48 = 58 for a device, 12 + 10 = 22 for a module,
// 8 + 2 = 10 for a family. The name comes first in all three, so a name size is also the offset of
// the field after it.
constexpr std::size_t kDeviceRecord = 58, kDeviceNameSize = 10;
constexpr std::size_t kModuleRecord = 22, kModuleNameSize = 12, kLibrarySize = 10;
constexpr std::size_t kFamilyRecord = 10, kFamilyNameSize = 8;
constexpr std::size_t kMemberSize = 10;

// Also requires the end of the request, so it only suits functions whose sole argument is a name.
bool TakeName(AdminRequest& r, std::string* name) { return r.Text(name) && !name->empty() && r.End(); }

std::int16_t PutRecordNamed(AdminRequest& r, const char* kind, const std::string& name) {
  Bytes record;
  if (!r.server.store->Get(kind, name, &record)) return kNoSuchEntry;
  r.PutBytes(std::move(record));
  return 0;
}

// `flags` has to be read to reach `size`, but has no effect. `size` is taken as unsigned: a
// client's 40000 arrives as -25536 and the cast restores it.
std::int16_t ListKind(AdminRequest& r, const char* kind) {
  std::int16_t first = 0, flags = 0, size = 0;
  if (!r.Short(&first) || !r.Short(&flags) || !r.Short(&size) || !r.End()) return kBadArguments;
  std::vector<Bytes> entries;
  for (const Entry& e : r.server.store->List(kind)) entries.push_back(e.data);
  return PutListing(r, entries, first, static_cast<std::uint16_t>(size));
}

// Adds (or with `replace` changes) a record named by its first `name_size`
// bytes. A change of an unknown name adds it when `upsert`.
std::int16_t PutKind(AdminRequest& r, const char* kind, std::size_t size, std::size_t name_size, bool replace,
                     bool upsert = false) {
  Bytes record;
  if (!r.Record(size, &record) || !r.End()) return kBadArguments;
  // The key comes out of the record itself, so the stored name and the key cannot disagree when a
  // client changes a record.
  const std::string name = FieldText(record, 0, name_size);
  if (name.empty()) return kBadArguments;
  bool exists = r.server.store->Has(kind, name);
  // The two refusals settle whether the name may exist, which is why Put below may overwrite in
  // either case. `upsert` matters only together with `replace`.
  if (!replace && exists) return kAlreadyExists;
  if (replace && !exists && !upsert) return kNoSuchEntry;
  return r.server.store->Put(kind, name, record, true) ? 0 : kStoreFailed;
}

std::int16_t DeleteKind(AdminRequest& r, const char* kind, const std::string& name) {
  return r.server.store->Remove(kind, name) ? 0 : kNoSuchEntry;
}

// Builds the layout that EmModify takes apart: the name at 0, the library at 12, the rest zero.
Bytes ModuleRecord(const std::string& name, const std::string& library) {
  Bytes record(kModuleRecord, 0);
  SetFieldText(&record, 0, kModuleNameSize, name);
  SetFieldText(&record, kModuleNameSize, kLibrarySize, library);
  return record;
}

}  // namespace

std::int16_t DevAdd(AdminRequest& r) { return PutKind(r, kDeviceKind, kDeviceRecord, kDeviceNameSize, false); }
std::int16_t DevModify(AdminRequest& r) { return PutKind(r, kDeviceKind, kDeviceRecord, kDeviceNameSize, true); }
std::int16_t DevDel(AdminRequest& r) {
  std::string name;
  return TakeName(r, &name) ? DeleteKind(r, kDeviceKind, name) : kBadArguments;
}
std::int16_t DevGet(AdminRequest& r) {
  std::string name;
  return TakeName(r, &name) ? PutRecordNamed(r, kDeviceKind, name) : kBadArguments;
}
std::int16_t ShowDevs(AdminRequest& r) { return ListKind(r, kDeviceKind); }

std::int16_t EmModify(AdminRequest& r) {
  Bytes record;
  if (!r.Record(kModuleRecord, &record) || !r.End()) return kBadArguments;
  std::string library = FieldText(record, kModuleNameSize, kLibrarySize);
  // The library name becomes part of the shared object's file name, lib<library>.so, so it is
  // checked before the catalogue sees it.
  if (!IsLibraryName(library)) return kBadArguments;
  std::int16_t rc = r.server.catalog->ModifyModule(FieldText(record, 0, kModuleNameSize), library);
  // The catalogue's -1 means that saving failed and gets the admin status for that; its other
  // results go to the client unchanged.
  return rc == -1 ? kStoreFailed : rc;
}
std::int16_t EmDel(AdminRequest& r) {
  std::string name;
  if (!TakeName(r, &name)) return kBadArguments;
  std::int16_t rc = r.server.catalog->DeleteModule(name);
  return rc == -1 ? kStoreFailed : rc;
}
std::int16_t EmGet(AdminRequest& r) {
  std::string name, library;
  if (!TakeName(r, &name)) return kBadArguments;
  // The lookup yields only the library, so the record returned carries the name as the client
  // wrote it.
  if (!r.server.catalog->FindModule(name, &library)) return kNoSuchModule;
  r.PutBytes(ModuleRecord(name, library));
  return 0;
}
std::int16_t ShowEms(AdminRequest& r) {
  // Registrations come from the catalogue as pairs of name and library, not as stored records, so
  // ListKind cannot serve here and each record is built for the reply.
  std::int16_t first = 0, flags = 0, size = 0;
  if (!r.Short(&first) || !r.Short(&flags) || !r.Short(&size) || !r.End()) return kBadArguments;
  std::vector<Bytes> entries;
  for (const auto& [name, library] : r.server.catalog->Modules()) entries.push_back(ModuleRecord(name, library));
  return PutListing(r, entries, first, static_cast<std::uint16_t>(size));
}

std::int16_t FamilyAdd(AdminRequest& r) { return PutKind(r, kFamilyKind, kFamilyRecord, kFamilyNameSize, false); }
// A change of a family not yet added adds it: the access mode of "vxdbnt"
// can be set on a fresh server.
std::int16_t FamilyModify(AdminRequest& r) {
  return PutKind(r, kFamilyKind, kFamilyRecord, kFamilyNameSize, true, true);
}
// Takes a whole family record, unlike DevDel, which takes a name. Only the name field counts; the
// 16-bit value is ignored.
std::int16_t FamilyDel(AdminRequest& r) {
  Bytes record;
  if (!r.Record(kFamilyRecord, &record) || !r.End()) return kBadArguments;
  const std::string name = FieldText(record, 0, kFamilyNameSize);
  std::int16_t rc = DeleteKind(r, kFamilyKind, name);
  // Members are kept apart from the family record. Left behind, they would belong to any family
  // added later under the same name.
  if (rc == 0) r.server.store->RemoveEntries(kFamilyMemberEntry, name);
  return rc;
}
std::int16_t FamilyGet(AdminRequest& r) {
  std::string name;
  return TakeName(r, &name) ? PutRecordNamed(r, kFamilyKind, name) : kBadArguments;
}
std::int16_t ShowFamilys(AdminRequest& r) { return ListKind(r, kFamilyKind); }

// The family must exist, but the member is not checked against the known databases. A member name
// has at most 9 characters, which leaves a zero byte in its 10-byte field.
std::int16_t FamilyMemAdd(AdminRequest& r) {
  std::string family, member;
  if (!r.Text(&family) || !r.Text(&member) || member.empty() || member.size() >= kMemberSize || !r.End())
    return kBadArguments;
  if (!r.server.store->Has(kFamilyKind, family)) return kNoSuchEntry;
  // The padded name is stored as the entry's data so that ShowFamilyMems can return it as it is.
  Bytes name(kMemberSize, 0);
  SetFieldText(&name, 0, kMemberSize, member);
  return r.server.store->PutEntry(kFamilyMemberEntry, {family, member, name}) ? 0 : kStoreFailed;
}
// An unknown family and an unknown member get the same status, as only the pair is looked up.
std::int16_t FamilyMemDel(AdminRequest& r) {
  std::string family, member;
  if (!r.Text(&family) || !r.Text(&member) || !r.End()) return kBadArguments;
  return r.server.store->RemoveEntry(kFamilyMemberEntry, family, member) ? 0 : kNoSuchEntry;
}
std::int16_t ShowFamilyMems(AdminRequest& r) {
  std::string family;
  std::int16_t first = 0, flags = 0, size = 0;
  if (!r.Text(&family) || !r.Short(&first) || !r.Short(&flags) || !r.Short(&size) || !r.End())
    return kBadArguments;
  std::vector<Bytes> entries;
  for (const Entry& e : r.server.store->Entries(kFamilyMemberEntry, family)) entries.push_back(e.data);
  return PutListing(r, entries, first, static_cast<std::uint16_t>(size));
}

}  // namespace quorbis::admin
