/*
 * Holds the fixed table that pairs each action bit with its method's factory; it is built on the
 * first call and shared by reference afterwards.
 */
#include "methods/method_table.h"

namespace alert {

const std::array<MethodEntry, 8>& MethodTable() {
  static const std::array<MethodEntry, 8> table = {{
      {kActionBroadcast, MakeBrdCastNotify},
      {kActionNumericPager, MakeNumPagerNotify},
      {kActionAlphaPager, MakeAlphaPagerNotify},
      {kActionEmail, MakeEmailNotify},
      {kActionTroubleTicket, MakeTTixNotify},
      {0x20, nullptr},
      {0x40, nullptr},
      {kActionSnmpTrap, MakeTrapNotify},
  }};
  return table;
}

}  // namespace alert
