/*
 * Looks up four functions by name in a library that is already loaded and forwards calls to them;
 * when the widget or the looked-up function is null, the call is skipped and reads give 0 or an
 * empty string.
 */
#include "tb_num_spin.h"

#include <dlfcn.h>

namespace wardesk {

namespace {

template <typename F>
void Find(void* library, const char* name, F* out) {
  *out = library ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
}

}  // namespace

TbNumSpin::TbNumSpin(void* library) {
  Find(library, "TBNumSpinSetRange", &set_range_);
  Find(library, "TBNumSpinSetValue", &set_value_);
  Find(library, "TBNumSpinGetValue", &get_value_);
  Find(library, "TBNumSpinGetText", &get_text_);
}

void TbNumSpin::SetRange(QWidget* spin, int low, int high) const {
  if (spin && set_range_) set_range_(spin, low, high);
}

void TbNumSpin::SetValue(QWidget* spin, int value) const {
  if (spin && set_value_) set_value_(spin, value);
}

int TbNumSpin::GetValue(QWidget* spin) const { return spin && get_value_ ? get_value_(spin) : 0; }

std::string TbNumSpin::GetText(QWidget* spin) const {
  if (!spin || !get_text_) return "";
  // Zero-filled, so it reads as an empty string when nothing is written to it.
  char text[16] = {};
  get_text_(spin, text, sizeof text);
  return text;
}

}  // namespace wardesk
