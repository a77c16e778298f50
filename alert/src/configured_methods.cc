/*
 * Finds the action bits an application could use by loading its configuration once per method slot
 * and collecting the bits of the slots that have recipients.
 */
#include "configured_methods.h"

#include "alert_record.h"

namespace alert {

std::uint16_t ConfiguredActions(const alertcommon::ConfigStore& store,
                                const std::string& application) {
  struct SlotActions {
    int slot;
    std::uint16_t action;
  };
  static constexpr SlotActions kSlots[] = {
      {alertcommon::kSlotBroadcast, kActionBroadcast},
      {alertcommon::kSlotPager, kActionNumericPager | kActionAlphaPager},
      {alertcommon::kSlotEmail, kActionEmail},
      {alertcommon::kSlotTicket, kActionTroubleTicket},
      {alertcommon::kSlotSnmp, kActionSnmpTrap},
  };
  std::uint16_t actions = 0;
  for (const SlotActions& s : kSlots) {
    alertcommon::MethodConfig config;
    if (!store.LoadMethodConfig(application, s.slot, &config) || config.count <= 0) continue;
    // The pager slot serves two actions, so its bits come from the pager types in the list:
    // numeric pagers alone give 0x02, a mix of both gives 0x06, and other types add nothing.
    if (s.slot != alertcommon::kSlotPager) {
      actions |= s.action;
      continue;
    }
    for (const alertcommon::PagerRecipient& p : config.config.pagers) {
      if (p.type == alertcommon::kPagerNumeric) actions |= kActionNumericPager;
      if (p.type == alertcommon::kPagerAlpha) actions |= kActionAlphaPager;
    }
  }
  return actions;
}

}  // namespace alert
