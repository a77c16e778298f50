// The numeric spin controls ("TBNumSpin") of the custom-control library,
// driven through the library's own operations: set range, set value, get
// value and the shown text.
#pragma once

#include <QWidget>

#include <string>

namespace wardesk {

class TbNumSpin {
 public:
  // The operations of the loaded library `library` (a dlopen handle); with
  // none, every operation does nothing and reads give 0 and "".
  explicit TbNumSpin(void* library);

  void SetRange(QWidget* spin, int low, int high) const;
  void SetValue(QWidget* spin, int value) const;
  int GetValue(QWidget* spin) const;
  std::string GetText(QWidget* spin) const;

 private:
  void (*set_range_)(void*, int, int) = nullptr;
  void (*set_value_)(void*, int) = nullptr;
  int (*get_value_)(void*) = nullptr;
  int (*get_text_)(void*, char*, int) = nullptr;
};

}  // namespace wardesk
