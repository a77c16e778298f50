// Sending one mail over SMTP with libcurl, and checking a login.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mail_settings.h"
#include "vxmapi/mapi.h"

namespace vxmapi {

struct MailAddress {
  std::string display_name;  // may be empty
  std::string address;       // user@domain
};

struct MailAttachment {
  std::string path;
  std::string file_name;          // shown to the reader
  std::uint32_t position = MAPI_NO_POSITION;  // character of the note it replaces
};

struct OutgoingMail {
  MailAddress from;
  std::vector<MailAddress> to;
  std::vector<MailAddress> cc;
  std::vector<MailAddress> bcc;  // envelope only
  std::string subject;
  std::string note_text;
  std::vector<MailAttachment> files;
  bool receipt_requested = false;
};

// One piece of the body in order: a run of note text, or an attachment.
struct BodyPiece {
  bool is_file = false;
  std::string text;     // a text piece
  std::size_t file = 0;  // index into OutgoingMail::files
};

// Splits the note text at the files' positions: the character at a
// position gives way to the file; files without a position inside the text
// come last. Empty text runs are left out.
std::vector<BodyPiece> LayOutBody(const OutgoingMail& mail);

// The header block as it is sent, one "Name: value" per entry; values have
// line breaks removed and non-ASCII text encoded. `unix_seconds` dates it.
std::vector<std::string> MailHeaders(const OutgoingMail& mail, std::int64_t unix_seconds);

// Sends the mail; a Simple MAPI result code. `password` is used for AUTH
// when the profile has a login name.
MAPI_ULONG SendMail(const MailProfile& profile, const std::string& password,
                    const OutgoingMail& mail, std::int64_t unix_seconds);

// Connects and logs in with `password`, sending nothing: SUCCESS_SUCCESS,
// MAPI_E_LOGIN_FAILURE when the server refuses the login or offers none,
// MAPI_E_NETWORK_FAILURE when it cannot be reached.
MAPI_ULONG VerifyLogin(const MailProfile& profile, const std::string& password);

}  // namespace vxmapi
