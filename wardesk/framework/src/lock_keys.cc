#include "framework/lock_keys.h"

#include <QGuiApplication>

// Xlib's macros (Bool, None, KeyPress, ...) clash with Qt's names: the X11
// headers come after every Qt header, in this file only.
#include <X11/XKBlib.h>

namespace fw {

unsigned LockKeysFromDisplay() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 ? x11->display() : nullptr;
  if (display == nullptr) return 0;  // not on X11: no lock key is known to be on
  // The indicators by name: their bit positions differ between keymaps.
  static const std::pair<const char*, unsigned> kIndicators[] = {
      {"Caps Lock", kCapsLock}, {"Num Lock", kNumLock}, {"Scroll Lock", kScrollLock}};
  unsigned on = 0;
  for (const auto& [name, bit] : kIndicators) {
    const Atom atom = XInternAtom(display, name, True);
    Bool state = False;
    if (atom != 0 && XkbGetNamedIndicator(display, atom, nullptr, &state, nullptr, nullptr) && state) on |= bit;
  }
  return on;
}

}  // namespace fw
