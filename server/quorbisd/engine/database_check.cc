/*
 * Walks the storage three times, over records, key entries and set links, and turns each mismatch
 * with the schema into a line of text. The record walk comes first because it fills the table of
 * addresses and types that the other two search. A fault found in a record, key entry or link does
 * not stop its walk; a scan that fails ends the check with its status. Links are also gathered by
 * set, and once the last walk is done they are sorted to find members with two owners.
 */
#include "database_check.h"

#include <algorithm>
#include <utility>

#include "key_codec.h"

namespace quorbis::eqdm {
namespace {

// Counts every problem but stores only the first `max_`, so a badly damaged database cannot flood
// the report. With a limit of 200 and 203 problems, the list gets 200 lines and then "3 more
// problems not shown".
class Findings {
 public:
  Findings(std::vector<std::string>* out, size_t max) : out_(out), max_(max) {}
  void Add(const std::string& text) {
    if (count_++ < max_) out_->push_back(text);
  }
  void Finish() {
    if (count_ > max_) out_->push_back(std::to_string(count_ - max_) + " more problems not shown");
  }

 private:
  std::vector<std::string>* out_;
  size_t max_;
  size_t count_ = 0;
};

}  // namespace

// 0x03000011 gives "3:17": the high 8 bits are 3, the low 24 are 0x11.
std::string AddressText(uint32_t address) {
  return std::to_string(address >> 24) + ":" + std::to_string(address & 0xFFFFFF);
}

int16_t CheckStructure(const Schema& schema, Storage& storage, std::vector<std::string>* problems,
                       size_t max_problems) {
  Findings found(problems, max_problems);
  // Every record's address and type, in address order (8 bytes a record,
  // searched by halving).
  std::vector<std::pair<uint32_t, uint16_t>> records;
  int16_t rc = storage.ScanRecords([&](uint32_t address, uint16_t type, const std::string& data) {
    // Noted before the checks, so a record of an unknown type still counts as existing for the
    // keys and links that name it.
    records.emplace_back(address, type);
    const RecordDef* rec = schema.Record(type);
    if (!rec) {
      found.Add("record " + AddressText(address) + " is of type " + std::to_string(type) +
                ", which the schema does not have");
    } else {
      if (rec->file != address >> 24)
        found.Add("record " + AddressText(address) + " of type " + rec->name + " lies outside its file " +
                  std::to_string(rec->file));
      if (data.size() != rec->size)
        found.Add("record " + AddressText(address) + " of type " + rec->name + " holds " +
                  std::to_string(data.size()) + " bytes, not " + std::to_string(rec->size));
    }
    return true;
  });
  if (rc != kOk) return rc;
  auto type_of = [&](uint32_t address, uint16_t* type) {
    // Pairs compare by address first and 0 is the lowest type, so the search lands on the entry of
    // this address if there is one. This holds only while `records` is in address order.
    auto it = std::lower_bound(records.begin(), records.end(), std::make_pair(address, uint16_t{0}));
    if (it == records.end() || it->first != address) return false;
    *type = it->second;
    return true;
  };

  rc = storage.ScanKeys([&](uint32_t field, const KeyEntry& entry) {
    const FieldDef* f = schema.Field(field);
    const std::string where = "key entry of field " + std::to_string(field) + " for record " +
                              AddressText(entry.address);
    if (!f || f->key == KeyKind::kNone) {
      found.Add(where + ": the schema has no such key");
      return true;
    }
    uint16_t type = 0;
    if (!type_of(entry.address, &type)) {
      found.Add(where + " (" + f->name + "): the record does not exist");
      return true;
    }
    if (type != f->record) {
      found.Add(where + " (" + f->name + "): the record is of type " + std::to_string(type) + ", not " +
                std::to_string(f->record));
      return true;
    }
    std::string data;
    // The size test must come before EncodeKey, which is given a pointer into the data: a field of
    // 4 bytes at offset 8 needs a record of at least 12.
    if (storage.ReadRecord(entry.address, nullptr, &data) != kOk || data.size() < f->offset + f->size ||
        EncodeKey(*f, AsBytes(data) + f->offset) != entry.key)
      found.Add(where + " (" + f->name + "): the key is not the record's value");
    return true;
  });
  if (rc != kOk) return rc;

  // The member comes first in the pair so that sorting puts all links of one member side by side.
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> members(schema.sets.size());  // (member, owner)
  rc = storage.ScanLinks([&](uint16_t set, uint32_t owner, uint32_t member) {
    int index = schema.SetIndex(set);
    const std::string where = "set " + std::to_string(set) + " link " + AddressText(owner) + " -> " +
                              AddressText(member);
    if (index < 0) {
      found.Add(where + ": the schema has no such set");
      return true;
    }
    const SetDef& def = schema.sets[static_cast<size_t>(index)];
    members[static_cast<size_t>(index)].emplace_back(member, owner);
    uint16_t type = 0;
    if (!type_of(owner, &type))
      found.Add(where + " (" + def.name + "): the owner does not exist");
    else if (type != def.owner)
      found.Add(where + " (" + def.name + "): the owner is of type " + std::to_string(type) + ", not " +
                std::to_string(def.owner));
    if (!type_of(member, &type))
      found.Add(where + " (" + def.name + "): the member does not exist");
    else if (type != def.member)
      found.Add(where + " (" + def.name + "): the member is of type " + std::to_string(type) + ", not " +
                std::to_string(def.member));
    return true;
  });
  if (rc != kOk) return rc;
  for (size_t i = 0; i < members.size(); ++i) {
    auto& list = members[i];
    std::sort(list.begin(), list.end());
    // Compares neighbours only, so a member under owners A, B and C gives two lines, A with B and
    // B with C. An empty list or a single link compares nothing.
    for (size_t j = 1; j < list.size(); ++j)
      if (list[j].first == list[j - 1].first)
        found.Add("set " + std::to_string(schema.sets[i].selector) + " (" + schema.sets[i].name + "): member " +
                  AddressText(list[j].first) + " is under two owners, " + AddressText(list[j - 1].second) +
                  " and " + AddressText(list[j].second));
  }
  found.Finish();
  return kOk;
}

}  // namespace quorbis::eqdm
