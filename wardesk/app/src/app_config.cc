/*
 * Keeps an application's configuration in memory and writes it back whole on each change. A setter
 * copies the current state, records count and enable byte, takes over the list, fits it to the
 * count and hands the copy to SaveOrRestore, which either saves or puts the copy back. The stamp
 * taken by Load and renewed by Save guards the file: a setter is refused while the file on disk
 * differs from it. So Load has to run first, or an existing file counts as changed.
 */
#include "app_config.h"

#include <algorithm>
#include <cstring>

namespace wardesk {

namespace {

// Keeps `count` records: the file's count and its list stay one (the
// store writes what the list holds).
template <typename T>
void Fit(std::vector<T>& list, int count) {
  // A count of 3 keeps the first three of five records, or fills a list of two up with one default
  // record; a negative count empties the list.
  list.resize(static_cast<std::size_t>(std::max(count, 0)));
}

}  // namespace

CAppConfig::CAppConfig(const alertcommon::ConfigStore& store, std::string name)
    : store_(store), name_(std::move(name)) {}

std::string CAppConfig::path() const { return store_.NativePath(name_ + ".CFG"); }

CAppConfig::Stamp CAppConfig::CurrentStamp() const {
  Stamp stamp;
  plat::FindData info;
  // A file that cannot be queried gives the default stamp, with exists false. Two such stamps
  // compare equal, so a file missing at load and still missing counts as unchanged, and a set goes
  // on to save.
  if (plat::GetFileInfo(path(), &info) != plat::kSuccess) return stamp;
  stamp.exists = true;
  stamp.size = info.size;
  stamp.last_write = info.last_write;
  stamp.changed = info.creation;
  return stamp;
}

bool CAppConfig::ChangedOnDisk() const { return CurrentStamp() != stamp_; }

int CAppConfig::Load() {
  // Taken before the read: a write that comes during it shows as a change.
  stamp_ = CurrentStamp();
  changed_outside_ = false;
  alertcommon::AppConfig loaded;
  alertcommon::LoadResult result = store_.LoadAppConfig(name_, &loaded);
  config_ = std::move(loaded);
  return result == alertcommon::LoadResult::kNoMemory ? 0 : 1;
}

int CAppConfig::Save() {
  last_error_ = store_.SaveAppConfig(name_, config_);
  if (last_error_ != plat::kSuccess) return 0;
  // Taken again so that our own write does not look like another program's.
  stamp_ = CurrentStamp();
  return 1;
}

int CAppConfig::SaveOrRestore(alertcommon::AppConfig before) {
  // The check comes before the write, and a changed file skips Save altogether, leaving
  // last_error_ as it was. The stamp is not renewed here, so further sets are refused as well
  // until Load reads the file.
  changed_outside_ = ChangedOnDisk();
  if (!changed_outside_ && Save() == 1) return 0;
  config_ = std::move(before);
  return -1;
}

void CAppConfig::FreeLists() {
  // Only the lists go; counts and settings stay, so a get before the next Load can return a count
  // larger than its list.
  config_.broadcast.clear();
  config_.pagers.clear();
  config_.email.clear();
  config_.snmp.clear();
  config_.print_queues.clear();
}

void CAppConfig::Store(int slot, int count, int enable) {
  config_.counts.count[slot] = static_cast<std::int16_t>(count);
  // Only the low byte is kept, and Enable reads it back signed: -1 is stored as 255 and returned
  // as -1.
  config_.flags.bytes[slot] = static_cast<std::uint8_t>(enable);
}

int CAppConfig::GetBroadcastList(int* enable, const std::vector<BroadcastRecipient>** list) const {
  *enable = Enable(alertcommon::kSlotBroadcast);
  *list = &config_.broadcast;
  return Count(alertcommon::kSlotBroadcast);
}

int CAppConfig::SetBroadcastList(int count, int enable, std::vector<BroadcastRecipient> list) {
  alertcommon::AppConfig before = config_;
  Store(alertcommon::kSlotBroadcast, count, enable);
  config_.broadcast = std::move(list);
  Fit(config_.broadcast, count);
  return SaveOrRestore(std::move(before));
}

int CAppConfig::GetPagerList(int* enable, const std::vector<PagerRecipient>** list,
                             std::string* pager_text) const {
  *enable = Enable(alertcommon::kSlotPager);
  *list = &config_.pagers;
  // The text may fill the field without a NUL, so its length is bounded by the field's size.
  const auto& text = config_.settings.pager_text.bytes;
  *pager_text = std::string(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), sizeof text));
  return Count(alertcommon::kSlotPager);
}

int CAppConfig::SetPagerList(int count, int enable, std::vector<PagerRecipient> list,
                             const std::string& pager_text) {
  alertcommon::AppConfig before = config_;
  Store(alertcommon::kSlotPager, count, enable);
  config_.pagers = std::move(list);
  Fit(config_.pagers, count);
  auto& text = config_.settings.pager_text.bytes;
  // Up to its NUL, never past the field; the bytes after it stay as read.
  std::size_t n = std::min(pager_text.size(), sizeof text - 1);
  std::memcpy(text, pager_text.data(), n);
  text[n] = 0;
  return SaveOrRestore(std::move(before));
}

int CAppConfig::GetSnmpList(int* enable, const std::vector<SnmpManager>** list) const {
  *enable = Enable(alertcommon::kSlotSnmp);
  *list = &config_.snmp;
  return Count(alertcommon::kSlotSnmp);
}

int CAppConfig::SetSnmpList(int count, int enable, std::vector<SnmpManager> list) {
  alertcommon::AppConfig before = config_;
  Store(alertcommon::kSlotSnmp, count, enable);
  config_.snmp = std::move(list);
  Fit(config_.snmp, count);
  return SaveOrRestore(std::move(before));
}

int CAppConfig::GetTicketList(int* enable, const std::vector<PrintQueueRecipient>** list,
                              TicketSettings* settings) const {
  *enable = Enable(alertcommon::kSlotTicket);
  *list = &config_.print_queues;
  *settings = config_.settings.ticket;
  return Count(alertcommon::kSlotTicket);
}

int CAppConfig::SetTicketList(int count, int enable, std::vector<PrintQueueRecipient> list,
                              const TicketSettings& settings) {
  alertcommon::AppConfig before = config_;
  Store(alertcommon::kSlotTicket, count, enable);
  config_.print_queues = std::move(list);
  Fit(config_.print_queues, count);
  config_.settings.ticket = settings;
  return SaveOrRestore(std::move(before));
}

int CAppConfig::GetEmailList(int* enable, const std::vector<EmailRecipient>** list, EmailSettings* settings,
                             EmailAttachments* attachments) const {
  *enable = Enable(alertcommon::kSlotEmail);
  *list = &config_.email;
  *settings = config_.settings.email;
  alertcommon::ScrambleField(settings->password, settings->password);  // the copy only
  *attachments = config_.settings.attachments;
  return Count(alertcommon::kSlotEmail);
}

int CAppConfig::SetEmailList(int count, int enable, std::vector<EmailRecipient> list,
                             const EmailSettings& settings, const EmailAttachments& attachments) {
  alertcommon::AppConfig before = config_;
  Store(alertcommon::kSlotEmail, count, enable);
  config_.email = std::move(list);
  Fit(config_.email, count);
  config_.settings.email = settings;
  // The assignment above copied the plain password into the stored settings; this overwrites it,
  // so it must come after that assignment and before the save.
  alertcommon::ScrambleField(settings.password, config_.settings.email.password);
  config_.settings.attachments = attachments;
  return SaveOrRestore(std::move(before));
}

}  // namespace wardesk
