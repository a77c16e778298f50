// The resources of the e-mail page, its "Mail Sign In" dialog and the
// address book.
#pragma once

#include "framework/resources.h"

namespace wardesk {

void AddEmailResources(fw::Resources& resources);

}  // namespace wardesk
