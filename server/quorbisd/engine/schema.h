// The dictionary of one database: record types, fields, keys and sets, read
// from a text file (one per database) when the server starts.
//
// File format, one statement per line, '#' starts a comment:
//   database <name>
//   record <selector> <name> <size>
//   field <selector> <name> <record> <offset> <type>[,<type>...] [key unique|key duplicates]
//   set <selector> <name> <owner record> <member record>
// A type is char, uchar, short, ushort, int, uint, long or ulong; char and
// uchar take a length (char:24), the others have their machine size (2 or 4
// bytes). Several types make a compound field: its components lie one after
// the other from the field's offset, and its key compares them in order.
// Records get file numbers in the order they are declared (0 first); sets
// keep their members in connection order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorbis::eqdm {

enum class FieldType : uint8_t { kChar, kUChar, kShort, kUShort, kInt, kUInt, kLong, kULong };

// The parameter type code (1 char ... 11 unsigned short) of a field type.
uint16_t TypeCode(FieldType type);
bool IsSigned(FieldType type);

struct Component {
  FieldType type = FieldType::kChar;
  uint16_t size = 0;  // bytes
};

enum class KeyKind : uint8_t { kNone, kUnique, kDuplicates };

struct FieldDef {
  uint32_t selector = 0;
  std::string name;
  uint16_t record = 0;  // selector of the record type holding the field
  uint16_t offset = 0;
  uint16_t size = 0;    // sum of the components
  std::vector<Component> components;  // one for a simple field
  KeyKind key = KeyKind::kNone;
};

struct RecordDef {
  uint16_t selector = 0;
  std::string name;
  uint16_t size = 0;
  uint8_t file = 0;
  std::vector<uint32_t> fields;  // selectors, in declaration order
  std::vector<uint32_t> keys;    // the key fields among them
};

struct SetDef {
  uint16_t selector = 0;
  std::string name;
  uint16_t owner = 0;
  uint16_t member = 0;
};

// The bytes of `field` in a record.
inline std::string FieldValue(const FieldDef& field, const std::string& record) {
  return record.substr(field.offset, field.size);
}

class Schema {
 public:
  std::string name;
  std::vector<RecordDef> records;
  std::vector<FieldDef> fields;
  std::vector<SetDef> sets;

  const RecordDef* Record(uint16_t selector) const;
  const RecordDef* RecordOfFile(uint8_t file) const;
  const FieldDef* Field(uint32_t selector) const;
  // Index of the set in `sets`, or -1.
  int SetIndex(uint16_t selector) const;
};

// Parses a schema text. On failure returns false with `*error` naming the
// line: "line 7: unknown record 10005".
bool ParseSchema(std::string_view text, Schema* out, std::string* error);

// Reads and parses a schema file; errors start with the file's path.
bool LoadSchema(const std::string& path, Schema* out, std::string* error);

}  // namespace quorbis::eqdm
