/*
 * Makes and drives spin boxes behind C functions that pass widgets as void pointers. The alignment
 * flag is read only at creation, so changing it leaves existing controls as they are. Calls given
 * null or another kind of widget do nothing, or return zero or an empty text.
 */
#include "tbctrlu.h"

#include <QSpinBox>

#include <atomic>
#include <cstring>

namespace {

std::atomic<bool> justified{false};

// The pointer must be null or a live QWidget*, since the type check reads the object itself.
QSpinBox* Spin(void* spin) { return qobject_cast<QSpinBox*>(static_cast<QWidget*>(spin)); }

}  // namespace

extern "C" {

void EnableStatic3DJustification(int enable) { justified = enable != 0; }

void* TBNumSpinCreate(void* parent, int control_id) {
  if (parent == nullptr) return nullptr;
  // The parent owns the control and deletes it.
  auto* spin = new QSpinBox(static_cast<QWidget*>(parent));
  spin->setObjectName(TBNUMSPIN_CLASS);
  spin->setProperty("controlId", control_id);
  spin->setRange(0, 100);
  if (justified) {
    spin->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    spin->setFrame(true);
  } else {
    spin->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  return static_cast<QWidget*>(spin);
}

void TBNumSpinSetRange(void* spin, int low, int high) {
  if (QSpinBox* s = Spin(spin)) s->setRange(low, high);
}

void TBNumSpinSetValue(void* spin, int value) {
  if (QSpinBox* s = Spin(spin)) s->setValue(value);
}

int TBNumSpinGetValue(void* spin) {
  QSpinBox* s = Spin(spin);
  return s ? s->value() : 0;
}

int TBNumSpinGetText(void* spin, char* buffer, int size) {
  QSpinBox* s = Spin(spin);
  QByteArray text = s ? s->text().toLatin1() : QByteArray();
  if (buffer != nullptr && size > 0) {
    // Keeps one byte for the terminator: "12" with size 2 copies "1", and the call still returns
    // 2.
    int n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.constData(), n);
    buffer[n] = '\0';
  }
  return text.size();
}

}  // extern "C"
