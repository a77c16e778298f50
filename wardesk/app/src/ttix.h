// CTTix: the "Trouble Ticket" page. The network's print resources as a
// tree, beside the print queues the service prints the selected
// application's tickets on, each with the user and password that reach it;
// and the ticket's header line and the machine's company and location.
#pragma once

#include <QPixmap>

#include <functional>
#include <string>

#include "admin_fv.h"
#include "controls/icon_list_box.h"
#include "plat/netenum.h"

namespace wardesk {

class CWardeskApp;

inline constexpr const char* kMsgQueueExists = "Name already in recipient list";
inline constexpr const char* kTicketCaption = "Trouble Ticket";
inline constexpr const char* kMsgQueueTooLong =
    "The print queue, user name or password is too long for a trouble-ticket recipient.";

class CTTix : public CAdminFV {
  Q_OBJECT

 public:
  static constexpr std::size_t kListBufferSize = 16384;
  static constexpr std::size_t kUserTextLimit = 127;  // the registry values
  static constexpr std::size_t kHeaderLimit = 69;

  CTTix(CWardeskApp& app, QWidget* parent);
  ~CTTix() override;

  void RefreshFromConfig(bool first) override;
  void ReleaseRows() override;
  // Writes the queues, the header and the company and location; false
  // (after telling the user) when the configuration could not be written.
  virtual bool SaveToConfig();

  CIconListBox* network_list() const { return network_; }
  CIconListBox* recipient_list() const { return recipients_; }

 private:
  struct NetRow : IconListRow {
    int network_kind = 1;  // 1 a Windows network, 2 another kind
    int depth = 0;
    bool opened = false;
    int child_count = 0;
    plat::NetResource resource;
  };
  struct QueueRow : IconListRow {
    std::string user;
    std::string password;  // never shown
  };
  struct PictureSet {
    QPixmap open, open_mask, closed, closed_mask;
  };

  bool eventFilter(QObject* watched, QEvent* event) override;
  // The server login dialog waits for the print server with the window's
  // events running: a second double click or button then is not taken (it
  // would act on rows the first one still uses).
  void OneAtATime(const std::function<void()>& action);
  void ListNetwork();
  void OnNetworkDoubleClick(int index);
  void OpenRow(int index, NetRow* row);
  void CloseRow(int index, NetRow* row);
  void OnAdd();
  void OnRemove();
  void AddRecipient(const std::string& queue, const std::string& user, const std::string& password);
  void SetPictures(NetRow* row, int level);
  void EnableButtons(bool add, bool remove);
  void Commit();
  // The user and password stored for the first queue on `server` (a
  // "\\SERVER" name), empty when there is none.
  const QueueRow* FirstQueueOn(const std::string& server) const;

  CWardeskApp& app_;
  CIconListBox* network_ = nullptr;
  CIconListBox* recipients_ = nullptr;
  PictureSet levels_[4];
  bool saving_ = false;
  bool closing_ = false;
  bool acting_ = false;
};

}  // namespace wardesk
