// The resources of the three logs pages: their dialog templates, strings
// and pictures.
#pragma once

#include "framework/resources.h"

namespace wardesk {

void LoadLogsPagesResources(fw::Resources& resources);

}  // namespace wardesk
