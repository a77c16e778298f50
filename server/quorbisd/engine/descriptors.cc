/*
 * Turns the records and fields of a schema into lists of RPC parameter entries, and packs single
 * dictionary items into fixed-size blocks. Describe collects entries for fields and for the gaps
 * between them and wraps them in a structure, unless a field has just one component; DescribedSize
 * needs only the first entry of such a list. DictItem works apart from them, picking one schema
 * object and writing its numbers into 16-bit slots. Nothing is kept between calls: results go to
 * the caller's objects.
 */
#include "descriptors.h"

#include <algorithm>
#include <cstring>

#include "plat/byte_order.h"
#include "status.h"

namespace quorbis::eqdm {
namespace {

RpcParm Entry(uint16_t type, uint16_t count = 0, uint16_t size = 0) {
  RpcParm e;
  std::memset(&e, 0, sizeof e);
  e.type = type;
  e.count = count;
  e.size = size;
  return e;
}

// Only character components longer than one byte become arrays, with the byte size as element
// count: a 20-byte kChar gives count 20, a 1-byte one a plain code. Other types carry no size.
RpcParm ComponentEntry(const Component& c) {
  uint16_t code = TypeCode(c.type);
  if ((c.type == FieldType::kChar || c.type == FieldType::kUChar) && c.size > 1)
    return Entry(code | RPC_F_ARRAY, c.size);
  return Entry(code);
}

void Filler(uint16_t bytes, std::vector<RpcParm>* out) {
  if (bytes == 1) out->push_back(Entry(RPC_T_CHAR));
  else if (bytes > 1) out->push_back(Entry(RPC_T_CHAR | RPC_F_ARRAY, bytes));
}

void Structure(uint16_t size, std::vector<RpcParm> members, std::vector<RpcParm>* out) {
  out->push_back(Entry(RPC_T_STRUCT, 0, size));
  out->insert(out->end(), members.begin(), members.end());
  out->push_back(Entry(RPC_T_END | RPC_F_LAST));
}

}  // namespace

int16_t Describe(const Schema& schema, int16_t kind, uint32_t key, std::vector<RpcParm>* entries) {
  entries->clear();
  if (kind == kDescribeField) {
    const FieldDef* f = schema.Field(key);
    if (!f) return kBadField;
    if (f->components.size() == 1) {
      entries->push_back(ComponentEntry(f->components[0]));
      return kOk;
    }
    std::vector<RpcParm> members;
    for (const Component& c : f->components) members.push_back(ComponentEntry(c));
    Structure(f->size, members, entries);
    return kOk;
  }
  if (kind != kDescribeRecord) return kBadRequest;
  // The lookup takes a 16-bit selector: without this check the cast below would turn key 0x10001
  // into selector 1.
  if (key > 0xFFFF) return kBadRecord;
  const RecordDef* rec = schema.Record(static_cast<uint16_t>(key));
  if (!rec) return kBadRecord;
  std::vector<const FieldDef*> fields;
  for (uint32_t s : rec->fields) fields.push_back(schema.Field(s));
  // The loop below needs ascending offsets to find the gaps. A stable sort keeps schema order
  // among fields at the same offset, so the one listed first is described.
  std::stable_sort(fields.begin(), fields.end(),
                   [](const FieldDef* a, const FieldDef* b) { return a->offset < b->offset; });
  std::vector<RpcParm> members;
  uint16_t at = 0;
  for (const FieldDef* f : fields) {
    if (f->offset < at) continue;  // overlaps a field already described
    // With a 2-byte field at 0 and a 4-byte field at 4, `at` is 2 when the second is reached,
    // which gives 2 filler bytes and moves `at` to 8; a record size of 12 then adds 4 more after
    // the loop.
    Filler(static_cast<uint16_t>(f->offset - at), &members);
    for (const Component& c : f->components) members.push_back(ComponentEntry(c));
    at = static_cast<uint16_t>(f->offset + f->size);
  }
  Filler(static_cast<uint16_t>(rec->size - at), &members);
  Structure(rec->size, members, entries);
  return kOk;
}

// The flags are masked off to find the element size: a character array with count 20 gives 1 * 20
// = 20 bytes. An empty list gives 0.
uint16_t DescribedSize(const std::vector<RpcParm>& entries) {
  if (entries.empty()) return 0;
  const RpcParm& e = entries[0];
  uint16_t code = e.type & 0xFF;
  if (code == RPC_T_STRUCT) return e.size;
  uint16_t one = code == RPC_T_CHAR || code == RPC_T_UCHAR     ? 1
                 : code == RPC_T_SHORT || code == RPC_T_USHORT ? 2
                 : code == RPC_T_DOUBLE                        ? 8
                                                               : 4;
  return (e.type & RPC_F_ARRAY) ? static_cast<uint16_t>(one * e.count) : one;
}

int16_t DictItem(const Schema& schema, int16_t sel1, int16_t sel2, std::string* block, std::string* name) {
  block->assign(kDictItemSize, '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(block->data());
  // Slots count 16-bit units, so slot 3 is bytes 6 and 7; larger values keep only their low 16
  // bits.
  auto put = [&](int slot, uint32_t v) { plat::PutU16(p + 2 * slot, static_cast<uint16_t>(v)); };
  // Read as unsigned, a selector of -1 becomes 65535, so the index cases below need only an upper
  // bound.
  const uint16_t sel = static_cast<uint16_t>(sel2);
  const RecordDef* rec = nullptr;
  const FieldDef* field = nullptr;
  const SetDef* set = nullptr;
  switch (sel1) {
    case 1: {
      if (sel2 != 0) return kNotFound;
      size_t keys = 0;
      for (const FieldDef& f : schema.fields) keys += f.key != KeyKind::kNone;
      put(0, static_cast<uint32_t>(schema.records.size()));
      put(1, static_cast<uint32_t>(schema.fields.size()));
      put(2, static_cast<uint32_t>(schema.sets.size()));
      put(3, static_cast<uint32_t>(keys));
      *name = schema.name;
      return kOk;
    }
    case 2: rec = schema.Record(sel); break;
    case 3: field = schema.Field(sel); break;
    case 4: set = schema.SetIndex(sel) >= 0 ? &schema.sets[schema.SetIndex(sel)] : nullptr; break;
    case 5: rec = sel < schema.records.size() ? &schema.records[sel] : nullptr; break;
    case 6: field = sel < schema.fields.size() ? &schema.fields[sel] : nullptr; break;
    case 7: set = sel < schema.sets.size() ? &schema.sets[sel] : nullptr; break;
    default: return kNotFound;
  }
  if (rec) {
    put(0, rec->selector);
    put(1, rec->file);
    put(2, rec->size);
    put(3, static_cast<uint32_t>(rec->fields.size()));
    *name = rec->name;
  } else if (field) {
    put(0, field->selector);
    put(1, field->record);
    put(2, field->offset);
    put(3, field->size);
    put(4, field->components.size() == 1 ? TypeCode(field->components[0].type) : RPC_T_STRUCT);
    put(5, field->key == KeyKind::kNone ? 0 : field->key == KeyKind::kUnique ? 1 : 2);
    put(6, static_cast<uint32_t>(field->components.size()));
    *name = field->name;
  } else if (set) {
    put(0, set->selector);
    put(1, set->owner);
    put(2, set->member);
    *name = set->name;
  } else {
    return kNotFound;
  }
  return kOk;
}

}  // namespace quorbis::eqdm
