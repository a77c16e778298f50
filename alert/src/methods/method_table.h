// The notification methods by action bit.
#pragma once

#include <array>

#include "notify_method.h"

namespace alert {

struct MethodEntry {
  std::uint16_t mask;
  MethodFactory factory;  // null: the bit runs nothing
};

// Bits 0 to 7 in the order the methods run.
const std::array<MethodEntry, 8>& MethodTable();

// One factory per method, each defined beside its class.
std::unique_ptr<CNotifyMethod> MakeBrdCastNotify(ServiceContext&, const AlertRecord&);
std::unique_ptr<CNotifyMethod> MakeNumPagerNotify(ServiceContext&, const AlertRecord&);
std::unique_ptr<CNotifyMethod> MakeAlphaPagerNotify(ServiceContext&, const AlertRecord&);
std::unique_ptr<CNotifyMethod> MakeEmailNotify(ServiceContext&, const AlertRecord&);
std::unique_ptr<CNotifyMethod> MakeTTixNotify(ServiceContext&, const AlertRecord&);
std::unique_ptr<CNotifyMethod> MakeTrapNotify(ServiceContext&, const AlertRecord&);

}  // namespace alert
