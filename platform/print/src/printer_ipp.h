// The IPP side of printing, shared by the device context (jobs) and the
// network connections (credential checks). Internal to plat_print.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plat/error.h"
#include "plat/netconn.h"
#include "plat/platform.h"

namespace plat::print_internal {

// Asks the printer at `uri` to validate a PDF job sent with `credentials`
// (null: none). 0 when the printer would take it; otherwise the Win32 result
// a refused connection gives (see WNetAddConnection2A).
Status IppCheckCredentials(const std::string& uri, const NetCredentials* credentials);

// The names of the printers the CUPS server at `server_uri` (scheme, host
// and port) reports (CUPS-Get-Printers). An error when it cannot be asked or
// does not answer such a request (a plain IPP printer does not):
// kErrBadNetPath when it cannot be reached, kErrBusy when it took the
// connection and said nothing within the list's time-out.
Status IppListPrinters(const std::string& server_uri, std::vector<std::string>* names);

// Sends `pdf` as one Print-Job named `job_name`. A busy printer is asked
// again a few times, pausing on `platform.clock()`.
Status IppPrintPdf(const Platform& platform, const std::string& uri,
                   const NetCredentials* credentials, std::string_view job_name,
                   const std::string& pdf);

// Writes `pdf` into `dir` as the next "<NNNNNN>-<job name>.pdf", complete or
// not at all (a reader never sees a part of a job). Creates `dir` if needed.
Status SpoolPdf(const std::string& dir, std::string_view job_name, const std::string& pdf,
                std::string* written = nullptr);

}  // namespace plat::print_internal
