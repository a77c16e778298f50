// The template and strings of the server login dialog.
#pragma once

#include "framework/resources.h"

namespace wardesk {

void AddServerLoginResources(fw::Resources& resources);

}  // namespace wardesk
