// CAppConfig: the configuration of the application selected on the tool
// bar, a copy of its <Home>\<application>.CFG held by the configuration tab
// window. Every set operation rewrites the whole file.
#pragma once

#include <string>
#include <vector>

#include "common/config_store.h"
#include "plat/file.h"

namespace wardesk {

using alertcommon::BroadcastRecipient;
using alertcommon::EmailAttachments;
using alertcommon::EmailRecipient;
using alertcommon::EmailSettings;
using alertcommon::PagerRecipient;
using alertcommon::PrintQueueRecipient;
using alertcommon::SnmpManager;
using alertcommon::TicketSettings;

class CAppConfig {
 public:
  // All zero until Load(); `name` is the application ("ALERT", not
  // "DEFAULT").
  CAppConfig(const alertcommon::ConfigStore& store, std::string name);

  const std::string& name() const { return name_; }
  // The application's file (native path).
  std::string path() const;

  // Reads the file: 1 on success or when it is missing (an empty
  // configuration), 0 when it is too large for any list it could hold.
  int Load();
  // True when the file on disk is no longer the one last loaded or saved
  // here (another program wrote it: its time, size or identity changed).
  bool ChangedOnDisk() const;
  // True after a set that was refused because the file had changed on
  // disk: nothing was written, and this copy is the old one still.
  bool changed_outside() const { return changed_outside_; }
  // Rewrites the file (atomically): 1 when written, 0 when it could not be
  // replaced (the file stays as it was; last_error() says why).
  int Save();
  plat::Status last_error() const { return last_error_; }
  void FreeLists();

  // Each get returns the count and hands out the enable byte and the list,
  // which stays owned here; each set stores count, enable and list (the
  // list is taken over) and saves: 0 when saved, -1 when the save failed,
  // and then the configuration is the one before the set, as the file is.
  // A file that changed on disk since it was read is never written over
  // (-1, changed_outside()): the change was made on an old copy.
  int GetBroadcastList(int* enable, const std::vector<BroadcastRecipient>** list) const;
  int SetBroadcastList(int count, int enable, std::vector<BroadcastRecipient> list);
  int GetPagerList(int* enable, const std::vector<PagerRecipient>** list, std::string* pager_text) const;
  int SetPagerList(int count, int enable, std::vector<PagerRecipient> list, const std::string& pager_text);
  int GetSnmpList(int* enable, const std::vector<SnmpManager>** list) const;
  int SetSnmpList(int count, int enable, std::vector<SnmpManager> list);
  int GetTicketList(int* enable, const std::vector<PrintQueueRecipient>** list, TicketSettings* settings) const;
  int SetTicketList(int count, int enable, std::vector<PrintQueueRecipient> list, const TicketSettings& settings);
  // The e-mail settings handed out carry the password descrambled; those
  // taken back carry it plain and are stored scrambled.
  int GetEmailList(int* enable, const std::vector<EmailRecipient>** list, EmailSettings* settings,
                   EmailAttachments* attachments) const;
  int SetEmailList(int count, int enable, std::vector<EmailRecipient> list, const EmailSettings& settings,
                   const EmailAttachments& attachments);

  const alertcommon::AppConfig& data() const { return config_; }
  const alertcommon::ConfigStore& store() const { return store_; }

 private:
  int Count(int slot) const { return config_.counts.count[slot]; }
  int Enable(int slot) const { return static_cast<std::int8_t>(config_.flags.bytes[slot]); }
  void Store(int slot, int count, int enable);
  // Saves, or on failure puts `before` back.
  int SaveOrRestore(alertcommon::AppConfig before);

  // What tells one version of the file from another.
  struct Stamp {
    bool exists = false;
    std::uint64_t size = 0;
    plat::FileTime last_write = 0;
    plat::FileTime changed = 0;  // a replacement by rename changes it
    bool operator==(const Stamp&) const = default;
  };
  Stamp CurrentStamp() const;

  const alertcommon::ConfigStore& store_;
  std::string name_;
  alertcommon::AppConfig config_;
  plat::Status last_error_ = plat::kSuccess;
  Stamp stamp_;
  bool changed_outside_ = false;
};

}  // namespace wardesk
