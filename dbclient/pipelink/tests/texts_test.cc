/*
 * Checks the texts the client library gives for return codes and client statuses. Both helpers
 * pass a buffer with a guard area behind the size they announce, so each table row tests the
 * wording, the cut to the given size and the absence of writes past it.
 */
#include <gtest/gtest.h>

#include <string>

#include "pipelink.h"

namespace {

// The text must end in a NUL within size, or the '#' filling would show up in the result.
std::string RcString(uint16_t code, uint16_t size) {
  std::string buf(size + 8, '#');
  uint16_t sz = size;
  n_getRCString(buf.data(), &sz, code);
  for (std::size_t i = size; i < buf.size(); ++i) EXPECT_EQ(buf[i], '#') << "past the end";
  return buf.c_str();
}

std::string ErrInfo(int16_t status, uint16_t size) {
  std::string buf(size + 8, '#');
  uint16_t sz = size;
  n_ncperrinfo(buf.data(), &sz, status);
  for (std::size_t i = size; i < buf.size(); ++i) EXPECT_EQ(buf[i], '#') << "past the end";
  return buf.c_str();
}

TEST(TextsTest, ReturnCodeNames) {
  struct Case {
    uint16_t code;
    uint16_t size;
    const char* text;
  } cases[] = {
      {0, 64, "NCP_RC_SUCCESS"},
      {13, 64, "NCP_RC_SERVER_UNAVAILABLE"},
      {15, 64, "NCP_RC_SESSION_REJECT"},
      {25, 64, "NCP_RC_QXDS_INCOMPATIBLE_VER"},
      {26, 64, ""},
      {65535, 64, ""},
      {1, 8, "NCP_RC_"},
      {1, 1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RcString(c.code, c.size), c.text) << c.code;
}

TEST(TextsTest, ClientStatusTexts) {
  struct Case {
    int16_t status;
    uint16_t size;
    const char* text;
  } cases[] = {
      {-2000, 10, "Failed to"},
      {-2000, 64, "Failed to initialize NCP"},
      {-2005, 64, "Server unavailable (i.e., doesn't exist)"},
      {-2007, 64, "Session rejected connection"},
      {-2012, 64, "Could not log on"},
      {-2013, 64, "No error message available"},
      {0, 64, "No error message available"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrInfo(c.status, c.size), c.text) << c.status;
  // Only the fixed beginning is compared.
  EXPECT_EQ(ErrInfo(-2008, 64).rfind("NCP internal error: ", 0), 0u);
}

}  // namespace
