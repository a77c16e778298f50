// CBrdCast: the "Broadcast" page. The network's domains, and under an
// opened domain its machines, beside the broadcast recipients of the
// selected application; every change is saved at once.
#pragma once

#include <QPixmap>

#include <memory>
#include <string>

#include "admin_fv.h"
#include "controls/icon_list_box.h"
#include "plat/netenum.h"

namespace wardesk {

class CWardeskApp;

inline constexpr const char* kMsgNameExists = "Name already exist in recipient";
inline constexpr const char* kMsgNameTooLong = "The name is too long to be a broadcast recipient.";

class CBrdCast : public CAdminFV {
  Q_OBJECT

 public:
  // Each listing is one call into a buffer of this size.
  static constexpr std::size_t kListBufferSize = 16384;

  CBrdCast(CWardeskApp& app, QWidget* parent);
  ~CBrdCast() override;

  void RefreshFromConfig(bool first) override;
  void ReleaseRows() override;
  // Writes the recipient list; false (after telling the user) when the
  // file could not be written, and the page shows the file's list again.
  virtual bool SaveToConfig();

  CIconListBox* network_list() const { return network_; }
  CIconListBox* recipient_list() const { return recipients_; }

 private:
  struct NetRow : IconListRow {
    bool is_machine = false;
    bool opened = false;
    int child_count = 0;
    plat::NetResource resource;
  };

  void ListNetwork();
  void OnNetworkDoubleClick(int index);
  void OpenDomain(int index, NetRow* domain);
  void CloseDomain(int index, NetRow* domain);
  void OnAdd();
  void OnAddAll();
  void OnRemove();
  void OnRemoveAll();
  // A recipient row for `name`, with the machine picture for "\\" names.
  void AddRecipient(const std::string& name);
  void EnableButtons(bool add, bool remove);
  void Commit();

  CWardeskApp& app_;
  CIconListBox* network_ = nullptr;
  CIconListBox* recipients_ = nullptr;
  QPixmap domain_closed_, domain_closed_mask_, domain_open_, domain_open_mask_, machine_, machine_mask_;
};

}  // namespace wardesk
