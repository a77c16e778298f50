/*
 * Checks the schema parser from both sides: the shipped schema files must give known field
 * positions and keys, and short inline texts must give either the expected structure or an exact
 * error message. Rows in local tables drive the two larger tests, so a new case is one more row.
 * Each case starts with its own Schema and error string, and nothing carries over between cases.
 */
#include <gtest/gtest.h>

#include "schema.h"

namespace quorbis::eqdm {
namespace {

TEST(SchemaTest, ShippedCatalogSchemasParse) {
  struct Expect {
    const char* file;
    uint32_t field;
    // The first three numbers are compared with the field, but record_size is compared with the
    // record that holds it.
    uint16_t record, offset, size, record_size;
    KeyKind key;
  };
  const Expect cases[] = {
      {"vxtape", 32, 10000, 0, 2, 140, KeyKind::kUnique},
      {"vxtape", 33, 10000, 4, 28, 140, KeyKind::kDuplicates},
      {"vxtape", 29, 10000, 132, 2, 140, KeyKind::kNone},
      {"vxtape", 1018, 10001, 0, 2, 56, KeyKind::kUnique},
      {"vxtape", 1020, 10001, 4, 2, 56, KeyKind::kDuplicates},
      {"vxtape", 1021, 10001, 40, 8, 56, KeyKind::kDuplicates},
      {"vxtpsdat", 13, 10000, 0, 4, 40, KeyKind::kDuplicates},
      {"vxtpsdat", 14, 10000, 32, 4, 40, KeyKind::kDuplicates},
      {"vxtpsdat", 1002, 10001, 0, 4, 17, KeyKind::kDuplicates},
      {"vxtpdrv", 21, 10000, 0, 4, 88, KeyKind::kDuplicates},
      {"vxtpdrv", 13, 10000, 60, 4, 88, KeyKind::kNone},
      {"vxobject", 2, 10000, 0, 4, 44, KeyKind::kDuplicates},
  };
  for (const Expect& c : cases) {
    // All rows share the same assertions, so the trace is what tells which file and field failed.
    SCOPED_TRACE(std::string(c.file) + " field " + std::to_string(c.field));
    Schema schema;
    std::string error;
    // A failed load ends the whole test, not just this row, because the checks below need a filled
    // schema.
    ASSERT_TRUE(LoadSchema(std::string(QUORBIS_SCHEMA_DIR) + "/" + c.file + ".schema", &schema, &error))
        << error;
    EXPECT_EQ(schema.name, c.file);
    const FieldDef* f = schema.Field(c.field);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->record, c.record);
    EXPECT_EQ(f->offset, c.offset);
    EXPECT_EQ(f->size, c.size);
    EXPECT_EQ(f->key, c.key);
    EXPECT_EQ(schema.Record(c.record)->size, c.record_size);
  }
}

TEST(SchemaTest, SetsAndFileNumbers) {
  Schema schema;
  std::string error;
  ASSERT_TRUE(ParseSchema("database d\nrecord 7 a 10\nrecord 9 b 4\nset 20 s 7 9\n", &schema, &error));
  // File numbers follow the order of declaration from 0, not the selectors: record 7 comes first
  // and gets 0, record 9 gets 1.
  EXPECT_EQ(schema.Record(7)->file, 0);
  EXPECT_EQ(schema.Record(9)->file, 1);
  // SetIndex turns selector 20 into a position in `sets`; the assertion guards the direct use of
  // sets[0] below.
  ASSERT_EQ(schema.SetIndex(20), 0);
  EXPECT_EQ(schema.sets[0].owner, 7);
  EXPECT_EQ(schema.sets[0].member, 9);
}

TEST(SchemaTest, BadFilesNameTheLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"record 1 a 10\n", "no database statement"},
      {"database d\nrecord 1 a 10\nfield 5 f 2 0 ushort\n", "line 3: unknown record 2"},
      {"database d\nrecord 1 a 10\nfield 5 f 1 9 ushort\n", "line 3: field 5 ends past the end of record 1"},
      {"database d\nrecord 1 a 10\nfield 5 f 1 0 text\n", "line 3: unknown type 'text'"},
      {"database d\nrecord 1 a 10\nfield 5 f 1 0 char\n", "line 3: type 'char' needs a length, as in char:24"},
      {"database d\nrecord 1 a 10\nfield 5 f 1 0 ushort key maybe\n",
       "line 3: expected 'key unique' or 'key duplicates' after the type"},
      {"database d\n\n# c\nrecord 1 a 10\nrecord 1 b 10\n", "line 5: record 1 declared twice"},
      {"database d\nrecord 1 a x\n", "line 2: expected: record <selector> <name> <size>"},
      {"database d\nrecord 1 a 10\nset 3 s 1 4\n", "line 3: unknown record 4"},
      {"database d\nindex 4\n", "line 2: unknown statement 'index'"},
      {"database d\ndatabase e\n", "line 2: a second database statement"},
      {"database ../x\n", "line 1: expected: database <name>"},
  };
  for (const Case& c : cases) {
    Schema schema;
    std::string error;
    // EXPECT lets the loop go on, so one run shows every row that fails.
    EXPECT_FALSE(ParseSchema(c.text, &schema, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

}  // namespace
}  // namespace quorbis::eqdm
