#include "methods/method_table.h"

namespace alert {

const std::array<MethodEntry, 8>& MethodTable() {
  static const std::array<MethodEntry, 8> table = {{
      {kActionBroadcast, "Broadcast", MakeBrdCastNotify},
      {kActionNumericPager, "Numerical Pager", MakeNumPagerNotify},
      {kActionAlphaPager, "AlphaNumerical Pager", MakeAlphaPagerNotify},
      {kActionEmail, "EMail", MakeEmailNotify},
      {kActionTroubleTicket, "Trouble Ticket", MakeTTixNotify},
      {0x20, nullptr, nullptr},
      {0x40, nullptr, nullptr},
      {kActionSnmpTrap, "SNMP", MakeTrapNotify},
  }};
  return table;
}

}  // namespace alert
