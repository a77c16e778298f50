/*
 * Sends an alert as one mail through Simple MAPI. Run loads recipients, settings and password;
 * SendEmail then copies the entry points, logs on, resolves the recipients, gathers attachments,
 * sends and logs off. The mail structures hold raw pointers into local vectors, so those vectors
 * must stay alive and unchanged until the send returns. The result is the MAPI code of the failed
 * logon or of the send, or MAPI_E_FAILURE when the entry points are not available.
 */
#include "methods/email_notify.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "mapi_binding.h"
#include "methods/method_table.h"
#include "plat/text.h"
#include "queue.h"

namespace alert {

namespace {

// A writable, NUL-terminated copy for the char* parameters of Simple MAPI.
std::vector<char> Writable(const std::string& s) {
  std::vector<char> v(s.begin(), s.end());
  v.push_back('\0');
  return v;
}

void Wipe(std::vector<char>* v) { std::fill(v->begin(), v->end(), '\0'); }

}  // namespace

int SendEmail(ServiceContext& context, const std::vector<alertcommon::EmailRecipient>& recipients,
              int count, const std::string& message, const alertcommon::EmailSettings& settings,
              const std::string& password, const alertcommon::EmailAttachments& attachments,
              std::int32_t alert_id) {
  context.log.LogMessage("%s", kSendingEmailMessage);
  const std::string id_text = std::to_string(alert_id);

  SimpleMapi api;
  const SimpleMapi* mapi = &api;
  // The pointers are checked before the first call, so a missing one ends the attempt before a
  // session is open.
  if (!CopySimpleMapi(&api) || api.logon == nullptr || api.logoff == nullptr ||
      api.send_mail == nullptr || api.resolve_name == nullptr || api.free_buffer == nullptr) {
    context.log.LogMessage("%s", kMapiUnavailableMessage);
    return MAPI_E_FAILURE;
  }

  // The shared session first, then the configured profile.
  const std::string profile = settings.profile.Get();
  MAPI_LHANDLE session = 0;
  MAPI_ULONG rc = mapi->logon(0, nullptr, nullptr, 0, 0, &session);
  if (rc != SUCCESS_SUCCESS) {
    std::vector<char> profile_arg = Writable(profile);
    std::vector<char> password_arg = Writable(password);
    rc = mapi->logon(0, profile_arg.data(), password_arg.data(), 0, 0, &session);
    // Wiped before the result is looked at, so both outcomes clear this copy.
    Wipe(&password_arg);
    if (rc != SUCCESS_SUCCESS) {
      context.log.LogMessage(kEmailLoginFailedMessage, plat::EscapeControl(profile).c_str(),
                             static_cast<int>(rc));
      return static_cast<int>(rc);
    }
  }

  // One descriptor per configured recipient; one that does not resolve
  // stays all zero in its place.
  std::size_t n = std::min<std::size_t>(count < 0 ? 0 : count, recipients.size());
  std::vector<std::vector<char>> names;
  names.reserve(n);
  std::vector<MapiRecipDesc> recips(n);
  for (std::size_t i = 0; i < n; ++i) {
    names.push_back(Writable(recipients[i].name.Get()));
    MapiRecipDesc* resolved = nullptr;
    const MAPI_ULONG resolve_rc = mapi->resolve_name(session, 0, names.back().data(), 0, 0, &resolved);
    if (resolve_rc == SUCCESS_SUCCESS) {
      // The mail carries the configured class and name; the resolved descriptor serves only as a
      // check that the name is known and is freed at once.
      recips[i].ulRecipClass = static_cast<MAPI_ULONG>(recipients[i].recipient_class);
      recips[i].lpszName = names.back().data();
      mapi->free_buffer(resolved);
    } else {
      context.log.LogMessage(kEmailFailedMessage, plat::EscapeControl(names.back().data()).c_str(),
                             static_cast<int>(resolve_rc));
    }
  }

  // The configured attachments, then the files of the alert's directory;
  // the mail library opens them, so it gets native paths. The alert's own
  // files are already open here (others write into Home): the library reads
  // them through their descriptors, under their own names.
  std::vector<std::vector<char>> paths;
  // Runs parallel to paths. An empty entry means no separate file name; Writable adds a NUL and so
  // never returns an empty vector, which keeps the two cases apart.
  std::vector<std::vector<char>> file_names;
  for (int i = 0; i < attachments.used(); ++i) {
    paths.push_back(Writable(context.platform.Native(attachments.path[i].Get())));
    file_names.emplace_back();
  }
  std::vector<std::string> listed, native;
  std::vector<plat::File> opened;
  ListAttachments(context, id_text, &listed, &native, &opened);
  for (std::size_t i = 0; i < opened.size(); ++i) {
    paths.push_back(Writable(DescriptorPath(opened[i])));
    // Keeps what follows the last slash: "/a/ev7/log.txt" gives "log.txt". Without a slash rfind
    // returns npos, and npos + 1 wraps to 0, which keeps the whole name.
    file_names.push_back(Writable(native[i].substr(native[i].rfind('/') + 1)));
  }
  // Built only once both lists are complete, so the pointers taken below are not followed by
  // further growth.
  std::vector<MapiFileDesc> files(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    files[i].nPosition = 0;  // the note text's leading space
    files[i].lpszPathName = paths[i].data();
    if (!file_names[i].empty()) files[i].lpszFileName = file_names[i].data();
  }

  std::vector<char> subject = Writable(settings.subject.Get());
  // Simple MAPI puts an attachment in place of the character at its position; the added space
  // takes that role, so the message keeps its first letter.
  std::vector<char> note = Writable(" " + message);
  std::vector<char> date = Writable(kDateReceived);
  std::vector<char> originator_name = Writable(profile);
  MapiRecipDesc originator{};
  originator.ulRecipClass = MAPI_ORIG;
  originator.lpszName = originator_name.data();

  MapiMessage mail{};
  mail.lpszSubject = subject.data();
  mail.lpszNoteText = note.data();
  mail.lpszDateReceived = date.data();
  mail.flFlags = MAPI_UNREAD | (settings.return_receipt != 0 ? MAPI_RECEIPT_REQUESTED : 0);
  mail.lpOriginator = &originator;
  // Unresolved recipients are counted too: three configured with one unresolved gives 3, with a
  // zeroed descriptor in its place.
  mail.nRecipCount = static_cast<MAPI_ULONG>(recips.size());
  mail.lpRecips = recips.empty() ? nullptr : recips.data();
  mail.nFileCount = static_cast<MAPI_ULONG>(files.size());
  mail.lpFiles = files.empty() ? nullptr : files.data();

  rc = mapi->send_mail(session, 0, &mail, 0, 0);
  // Done before the send result is examined, so the session is logged off after a failed send as
  // well.
  mapi->logoff(session, 0, 0, 0);
  if (rc != SUCCESS_SUCCESS) {
    // Nobody addressed got it; the unresolved ones are told already.
    for (const MapiRecipDesc& r : recips) {
      if (r.lpszName != nullptr) {
        context.log.LogMessage(kEmailFailedMessage, plat::EscapeControl(r.lpszName).c_str(),
                               static_cast<int>(rc));
      }
    }
  }
  return static_cast<int>(rc);
}

CEmailNotify::~CEmailNotify() { std::fill(password_.begin(), password_.end(), '\0'); }

void CEmailNotify::Run() {
  alertcommon::MethodConfig config;
  if (!LoadRecipients(alertcommon::kSlotEmail, &config)) {
    // The password may have been loaded even when no recipients were, so it is cleared on this
    // path too.
    std::fill(config.email_password.begin(), config.email_password.end(), '\0');
    return;
  }
  recipients_ = std::move(config.config.email);
  settings_ = config.config.settings.email;
  password_ = config.email_password;
  // The member copy stays for SendEmail; the destructor overwrites it.
  std::fill(config.email_password.begin(), config.email_password.end(), '\0');
  attachments_ = config.config.settings.attachments;
  SendEmail(context_, recipients_, recipient_count_, record_.MessageText(), settings_, password_,
            attachments_, record_.id);
}

std::unique_ptr<CNotifyMethod> MakeEmailNotify(ServiceContext& context,
                                               const AlertRecord& record) {
  return std::make_unique<CEmailNotify>(context, record);
}

}  // namespace alert
