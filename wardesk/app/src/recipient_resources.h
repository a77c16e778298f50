// The resources of the recipient pages, their dialogs and the summary:
// templates, strings, the summary's context menu and the row pictures.
#pragma once

#include "framework/resources.h"

namespace wardesk {

void AddRecipientResources(fw::Resources& resources);

}  // namespace wardesk
