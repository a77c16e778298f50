/*
 * Checks that encoded keys sort as plain bytes in the order of the values behind them. Values are
 * laid out in memory form with Le, encoded through Key or EncodePrefix, and the resulting bytes
 * compared. The last test covers PrefixEnd, which turns a prefix into the upper bound of its
 * range.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "key_codec.h"

namespace quorbis::eqdm {
namespace {

FieldDef Field(std::vector<Component> components) {
  FieldDef f;
  f.components = std::move(components);
  for (const Component& c : f.components) f.size = static_cast<uint16_t>(f.size + c.size);
  return f;
}

std::string Le(int64_t v, int bytes) {
  std::string s;
  // Low byte first, so 300 in two bytes becomes 2C 01 and -5 becomes FB FF.
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

std::string Key(const FieldDef& f, const std::string& value) {
  return EncodeKey(f, reinterpret_cast<const uint8_t*>(value.data()));
}

TEST(KeyCodecTest, ByteOrderIsKeyOrder) {
  const FieldDef u16 = Field({{FieldType::kUShort, 2}});
  const FieldDef i16 = Field({{FieldType::kShort, 2}});
  const FieldDef i32 = Field({{FieldType::kLong, 4}});
  const FieldDef u32 = Field({{FieldType::kULong, 4}});
  const FieldDef text = Field({{FieldType::kChar, 4}});
  const FieldDef compound = Field({{FieldType::kChar, 2}, {FieldType::kShort, 2}});
  struct Case {
    const FieldDef* field;
    std::string lower, higher;
  };
  // In memory 2 is 02 00 and 256 is 00 01, so comparing the raw values would put them the wrong
  // way round.
  const Case cases[] = {
      {&u16, Le(2, 2), Le(256, 2)},
      {&u16, Le(32767, 2), Le(32768, 2)},
      {&i16, Le(-1, 2), Le(0, 2)},
      {&i16, Le(-32768, 2), Le(-1, 2)},
      {&i16, Le(1, 2), Le(300, 2)},
      {&i32, Le(-70000, 4), Le(5, 4)},
      {&u32, Le(0x7FFFFFFF, 4), Le(0x80000000, 4)},
      {&text, std::string("AB\0\0", 4), "ABC\0"},
      {&text, "ABCD", "ABCE"},
      {&compound, "AA" + Le(300, 2), "AB" + Le(-5, 2)},
      {&compound, "AA" + Le(-5, 2), "AA" + Le(2, 2)},
  };
  for (const Case& c : cases) {
    std::string lo = Key(*c.field, c.lower), hi = Key(*c.field, c.higher);
    EXPECT_LT(std::memcmp(lo.data(), hi.data(), lo.size()), 0);
    EXPECT_EQ(lo.size(), c.field->size);
  }
}

TEST(KeyCodecTest, PrefixOfComponents) {
  const FieldDef f = Field({{FieldType::kChar, 3}, {FieldType::kUShort, 2}, {FieldType::kUShort, 2}});
  const std::string value = "abc" + Le(0x0102, 2) + Le(0x0304, 2);
  const uint8_t* v = reinterpret_cast<const uint8_t*>(value.data());
  struct Case {
    uint16_t n, length;
    bool ok;
    std::string prefix;
  };
  // Components before the nth are taken whole, and length counts encoded bytes of the nth: {3, 1}
  // adds only 03, the high byte of 0x0304. A count of 0 or 4, or 4 bytes of a 3-byte component, is
  // refused.
  const Case cases[] = {
      {1, 2, true, "ab"},           {1, 3, true, "abc"},
      {2, 2, true, "abc\x01\x02"},  {3, 1, true, "abc\x01\x02\x03"},
      {2, 0, true, "abc"},          {0, 1, false, ""},
      {4, 1, false, ""},            {1, 4, false, ""},
  };
  for (const Case& c : cases) {
    std::string prefix;
    EXPECT_EQ(EncodePrefix(f, v, c.n, c.length, &prefix), c.ok) << c.n << "/" << c.length;
    if (c.ok) {
      EXPECT_EQ(prefix, c.prefix) << c.n << "/" << c.length;
    }
  }
}

TEST(KeyCodecTest, PrefixEnd) {
  std::string end;
  EXPECT_TRUE(PrefixEnd("ab", &end));
  EXPECT_EQ(end, "ac");
  // FF cannot be raised, so it is dropped and the byte before it goes up; with nothing but FF
  // there is no upper bound.
  EXPECT_TRUE(PrefixEnd(std::string("a\xFF", 2), &end));
  EXPECT_EQ(end, "b");
  EXPECT_FALSE(PrefixEnd(std::string("\xFF\xFF", 2), &end));
}

}  // namespace
}  // namespace quorbis::eqdm
