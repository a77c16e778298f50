/*
 * Turns a schema text into the dictionary of a database and answers lookups in it. LoadSchema
 * reads the file and passes its text to ParseSchema, which goes through it line by line and checks
 * each statement against those before it, so a record must be declared before the fields and sets
 * that name it. The result grows in a local Schema and reaches the caller only when the whole text
 * is good; a failed parse leaves the caller's schema as it was. Lookups by selector are linear
 * scans, while a file number is a direct index.
 */
#include "schema.h"

#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

namespace quorbis::eqdm {
namespace {

// One row per type keyword: the parser finds it by name, TypeCode by type.
struct TypeName {
  const char* name;
  FieldType type;
  uint16_t size;  // 0: takes a length
  uint16_t code;
};

constexpr TypeName kTypes[] = {
    {"char", FieldType::kChar, 0, 1},    {"uchar", FieldType::kUChar, 0, 8},
    {"short", FieldType::kShort, 2, 6},  {"ushort", FieldType::kUShort, 2, 11},
    {"int", FieldType::kInt, 4, 4},      {"uint", FieldType::kUInt, 4, 9},
    {"long", FieldType::kLong, 4, 5},    {"ulong", FieldType::kULong, 4, 10},
};

constexpr size_t kMaxRecords = 256;  // the file number has 8 bits
constexpr uint32_t kMaxRecordSize = 60000;  // a record must fit one message

// Splits at white space, which includes the carriage return, so a file with CRLF line ends parses
// like one with plain newlines even though it is opened in binary mode.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::istringstream in{std::string(line)};
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// Accepts a decimal number only if it fills the whole text, so "24x" and an empty text fail. The
// value is read as a long long and compared before it is narrowed: 65537 for a uint16_t is
// refused, not stored as 1. *out is written only on success.
template <typename T>
bool Number(const std::string& text, T min, T max, T* out) {
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < static_cast<long long>(min) ||
      v > static_cast<long long>(max))
    return false;
  *out = static_cast<T>(v);
  return true;
}

// Splits the type list at commas: "char:24,long" gives a component of 24 bytes and one of 4. When
// a later part fails, *out keeps the earlier ones, so the caller must drop it, as ParseSchema does
// with the whole field.
bool ParseComponents(const std::string& text, std::vector<Component>* out, std::string* why) {
  size_t start = 0;
  // The test is <= so that a comma at the end leaves one more, empty part, which is then refused
  // as an unknown type.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    std::string name = part, length;
    if (size_t colon = part.find(':'); colon != std::string::npos) {
      name = part.substr(0, colon);
      length = part.substr(colon + 1);
    }
    const TypeName* type = nullptr;
    for (const TypeName& t : kTypes)
      if (name == t.name) type = &t;
    if (!type) {
      *why = "unknown type '" + name + "'";
      return false;
    }
    Component c{type->type, type->size};
    if (type->size == 0) {
      // Without a colon the length is empty, which Number refuses, so a bare "char" is an error.
      if (!Number<uint16_t>(length, 1, kMaxRecordSize, &c.size)) {
        *why = "type '" + name + "' needs a length, as in " + name + ":24";
        return false;
      }
    } else if (!length.empty()) {
      uint16_t given = 0;
      // A length is optional for a type of fixed size but must agree with it: "long:4" passes,
      // "long:8" does not.
      if (!Number<uint16_t>(length, 1, 8, &given) || given != type->size) {
        *why = "type '" + name + "' has " + std::to_string(type->size) + " bytes";
        return false;
      }
    }
    out->push_back(c);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > 47) return false;
  // The cast matters where char is signed: isalnum is undefined for the negative values that bytes
  // above 127 would have.
  for (char c : name)
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

}  // namespace

uint16_t TypeCode(FieldType type) {
  for (const TypeName& t : kTypes)
    if (t.type == type) return t.code;
  // Each FieldType has a row in kTypes, so this is reached only by a value outside the
  // enumeration.
  return 1;
}

bool IsSigned(FieldType type) {
  return type == FieldType::kShort || type == FieldType::kInt || type == FieldType::kLong;
}

// The pointer leads into the records vector and must not be kept across an addition to it, which
// may move the elements.
const RecordDef* Schema::Record(uint16_t selector) const {
  for (const RecordDef& r : records)
    if (r.selector == selector) return &r;
  return nullptr;
}

// Works as an index because ParseSchema gives each record its position in the vector as its file
// number.
const RecordDef* Schema::RecordOfFile(uint8_t file) const {
  return file < records.size() ? &records[file] : nullptr;
}

const FieldDef* Schema::Field(uint32_t selector) const {
  for (const FieldDef& f : fields)
    if (f.selector == selector) return &f;
  return nullptr;
}

int Schema::SetIndex(uint16_t selector) const {
  for (size_t i = 0; i < sets.size(); ++i)
    if (sets[i].selector == selector) return static_cast<int>(i);
  return -1;
}

bool ParseSchema(std::string_view text, Schema* out, std::string* error) {
  Schema schema;
  int line_no = 0;
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(line_no) + ": " + why;
    return false;
  };
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // After the last line pos becomes size + 1, which ends the loop; a pos equal to size still
    // stands for the empty line after a final newline.
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    ++line_no;
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    const std::string& what = w[0];
    if (what == "database") {
      if (w.size() != 2 || !ValidName(w[1])) return fail("expected: database <name>");
      if (!schema.name.empty()) return fail("a second database statement");
      schema.name = w[1];
    } else if (what == "record") {
      RecordDef r;
      if (w.size() != 4 || !Number<uint16_t>(w[1], 1, 65535, &r.selector) || !ValidName(w[2]) ||
          !Number<uint16_t>(w[3], 1, kMaxRecordSize, &r.size))
        return fail("expected: record <selector> <name> <size>");
      if (schema.Record(r.selector)) return fail("record " + w[1] + " declared twice");
      // The 256th record gets file number 255; one more would wrap round to 0 and share the first
      // record's file.
      if (schema.records.size() == kMaxRecords) return fail("more than 256 record types");
      r.name = w[2];
      r.file = static_cast<uint8_t>(schema.records.size());
      schema.records.push_back(r);
    } else if (what == "field") {
      FieldDef f;
      // The key clause adds two words, so 6 or 8 are valid and 7 is not. The type list is a single
      // word and can have no blanks after its commas.
      if ((w.size() != 6 && w.size() != 8) || !Number<uint32_t>(w[1], 1, 0xFFFFFFFFu, &f.selector) ||
          !ValidName(w[2]) || !Number<uint16_t>(w[3], 1, 65535, &f.record) ||
          !Number<uint16_t>(w[4], 0, kMaxRecordSize, &f.offset))
        return fail("expected: field <selector> <name> <record> <offset> <type> [key unique|duplicates]");
      if (schema.Field(f.selector)) return fail("field " + w[1] + " declared twice");
      std::string why;
      if (!ParseComponents(w[5], &f.components, &why)) return fail(why);
      for (const Component& c : f.components) f.size = static_cast<uint16_t>(f.size + c.size);
      if (w.size() == 8) {
        if (w[6] != "key" || (w[7] != "unique" && w[7] != "duplicates"))
          return fail("expected 'key unique' or 'key duplicates' after the type");
        f.key = w[7] == "unique" ? KeyKind::kUnique : KeyKind::kDuplicates;
      }
      // Searched here because Schema::Record returns a const pointer, and the record's field and
      // key lists are extended below.
      RecordDef* rec = nullptr;
      for (RecordDef& r : schema.records)
        if (r.selector == f.record) rec = &r;
      if (!rec) return fail("unknown record " + w[3]);
      if (static_cast<uint32_t>(f.offset) + f.size > rec->size)
        return fail("field " + w[1] + " ends past the end of record " + w[3]);
      f.name = w[2];
      rec->fields.push_back(f.selector);
      if (f.key != KeyKind::kNone) rec->keys.push_back(f.selector);
      // Moved last, since the lines above still read the field.
      schema.fields.push_back(std::move(f));
    } else if (what == "set") {
      SetDef s;
      if (w.size() != 5 || !Number<uint16_t>(w[1], 1, 65535, &s.selector) || !ValidName(w[2]) ||
          !Number<uint16_t>(w[3], 1, 65535, &s.owner) || !Number<uint16_t>(w[4], 1, 65535, &s.member))
        return fail("expected: set <selector> <name> <owner record> <member record>");
      if (schema.SetIndex(s.selector) >= 0) return fail("set " + w[1] + " declared twice");
      // Owner and member need only exist; they may be the same record type.
      if (!schema.Record(s.owner)) return fail("unknown record " + w[3]);
      if (!schema.Record(s.member)) return fail("unknown record " + w[4]);
      s.name = w[2];
      schema.sets.push_back(s);
    } else {
      return fail("unknown statement '" + what + "'");
    }
  }
  // Tested after the loop, so the database statement may stand on any line.
  if (schema.name.empty()) {
    *error = "no database statement";
    return false;
  }
  *out = std::move(schema);
  return true;
}

bool LoadSchema(const std::string& path, Schema* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // The limit is 1 MiB, 1048576 bytes; the shift binds tighter than the comparison.
  if (text.str().size() > 1 << 20) {
    *error = path + ": too large for a schema";
    return false;
  }
  if (!ParseSchema(text.str(), out, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace quorbis::eqdm
