// The resources of the trouble-ticket page: its template and the pictures
// of the print-resource tree.
#pragma once

#include "framework/resources.h"

namespace wardesk {

void AddTicketResources(fw::Resources& resources);

}  // namespace wardesk
