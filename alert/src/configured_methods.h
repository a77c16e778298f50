// Which methods an alert of an application would be delivered by, as the
// methods themselves load their recipients.
#pragma once

#include <cstdint>
#include <string>

#include "common/config_store.h"

namespace alert {

// The action bits whose method finds recipients for `application`: its
// own configuration where that enables the method, else the default one.
// A pager method counts only when the list holds a pager of its type.
std::uint16_t ConfiguredActions(const alertcommon::ConfigStore& store,
                                const std::string& application);

}  // namespace alert
