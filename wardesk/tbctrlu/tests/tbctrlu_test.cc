/*
 * Loads the control library at run time, looks up its C functions by name and checks a spin box's
 * alignment, range and text through them.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QSpinBox>
#include <QTest>
#include <QWidget>
#include <string>

#include "../include/tbctrlu.h"
#include "qt_test_env.h"

namespace {

// The library as the program meets it: loaded by file name at run time.
TEST(TbCtrlUTest, SpinControlFromTheLoadedLibraryKeepsItsRangeAndAlignment) {
  wardesk_test::App();
  std::string file = std::string(std::getenv("VAULTRIX_BINARY_DIR")) + "/lib/" TBCTRLU_LIBRARY_NAME;
  // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load and
  // not a later call.
  void* lib = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto enable = reinterpret_cast<EnableStatic3DJustificationFn>(dlsym(lib, "EnableStatic3DJustification"));
  auto create = reinterpret_cast<TBNumSpinCreateFn>(dlsym(lib, "TBNumSpinCreate"));
  auto set_range = reinterpret_cast<void (*)(void*, int, int)>(dlsym(lib, "TBNumSpinSetRange"));
  auto get_text = reinterpret_cast<int (*)(void*, char*, int)>(dlsym(lib, "TBNumSpinGetText"));
  ASSERT_TRUE(enable && create && set_range && get_text);

  QWidget parent;
  EXPECT_EQ(create(nullptr, 1), nullptr);
  // Made before the flag is set, to show that only later controls are right-aligned. The cast goes
  // through QWidget* because that is the type the library turned into void*.
  auto* plain = static_cast<QSpinBox*>(static_cast<QWidget*>(create(&parent, 1)));
  enable(1);
  auto* spin = static_cast<QSpinBox*>(static_cast<QWidget*>(create(&parent, 2)));
  EXPECT_EQ(plain->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  EXPECT_EQ(spin->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  set_range(spin, 1, 12);
  spin->setFocus();
  // Setting the range to 1 to 12 lifts the value from 0 to 1; eleven presses reach 12 and the
  // other four change nothing.
  for (int i = 0; i < 15; ++i) QTest::keyClick(spin, Qt::Key_Up);
  // Room for one character and the terminator, while the full text "12" has length 2.
  char text[2];
  EXPECT_EQ(get_text(spin, text, sizeof text), 2);
  EXPECT_STREQ(text, "1") << "cut to the buffer";
  EXPECT_EQ(spin->value(), 12) << "stops at the top of its range";
}

}  // namespace
