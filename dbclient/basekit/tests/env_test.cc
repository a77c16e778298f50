/*
 * Checks the process-local settings kept by rm_putLocalEnv and how rm_getenv prefers them to the
 * process environment. The settings outlive a single test, so the cases use different names and
 * don't disturb each other. Values are stored upper-cased, which is why the expectations are in
 * capitals whatever was put.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "basekit.h"

namespace {

std::string Str(const char* s) { return s ? s : "<null>"; }

TEST(LocalEnvTest, UpperCasesAndReplacesByName) {
  rm_putLocalEnv("lnname=Client1");
  EXPECT_EQ(Str(rm_getLocalEnv("LNNAME")), "CLIENT1");
  EXPECT_EQ(Str(rm_getLocalEnv("lnName")), "CLIENT1");
  rm_putLocalEnv("LN=x");  // a name that is a prefix of another stays apart
  EXPECT_EQ(Str(rm_getLocalEnv("LNNAME")), "CLIENT1");
  EXPECT_EQ(Str(rm_getLocalEnv("LN")), "X");
  rm_putLocalEnv("LNNAME=second");
  EXPECT_EQ(Str(rm_getLocalEnv("LNNAME")), "SECOND");
  EXPECT_EQ(Str(rm_getLocalEnv("LNNAM")), "<null>");
  EXPECT_EQ(rm_getLocalEnv(nullptr), nullptr);
  rm_putLocalEnv(nullptr);
}

TEST(LocalEnvTest, LocalSettingsOverrideTheProcessEnvironment) {
  setenv("BASEKIT_T1", "from-process", 1);
  EXPECT_EQ(Str(rm_getenv("BASEKIT_T1")), "from-process");
  rm_putLocalEnv("basekit_t1=local");
  EXPECT_EQ(Str(rm_getenv("BASEKIT_T1")), "LOCAL");
  // A text without '=' takes the override away again.
  rm_putLocalEnv("basekit_t1");
  EXPECT_EQ(rm_getLocalEnv("BASEKIT_T1"), nullptr);
  EXPECT_EQ(Str(rm_getenv("BASEKIT_T1")), "from-process");
  EXPECT_EQ(rm_getenv("BASEKIT_NOT_SET_ANYWHERE"), nullptr);
  EXPECT_EQ(rm_getenv(nullptr), nullptr);
}

TEST(LocalEnvTest, LongNamesCompareOnTheir127FirstCharacters) {
  std::string name(127, 'N');
  rm_putLocalEnv((name + "=v").c_str());
  // The stored name has 127 characters and the one looked up 132; they agree on the first 127, so
  // the lookup finds the entry.
  EXPECT_EQ(Str(rm_getLocalEnv((name + "EXTRA").c_str())), "V");
  for (int i = 0; i < 200; ++i) rm_putLocalEnv(("MANY" + std::to_string(i) + "=" + std::to_string(i)).c_str());
  EXPECT_EQ(Str(rm_getLocalEnv("many150")), "150");
}

}  // namespace
