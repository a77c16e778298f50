// The "Select Printer to Add and Verify" dialog: picks a printer on a print
// server and proves that a user and password reach it, since the alert
// service later prints with exactly these credentials.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/dialog.h"
#include "network_call.h"
#include "plat/netconn.h"
#include "plat/netenum.h"

namespace wardesk {

inline constexpr int IDD_SERVER_LOGIN = 170;
inline constexpr int IDC_SL_USER = 110;
inline constexpr int IDC_SL_PASSWORD = 111;
inline constexpr int IDC_SL_UNUSED = 112;
inline constexpr int IDC_SL_SERVER = 113;
inline constexpr int IDC_SL_PRINTERS = 276;
inline constexpr int IDC_SL_CONNECT = 277;
inline constexpr int IDS_NO_ATTACHED_PRINTERS = 61284;
inline constexpr int IDS_MISSING_TICKET_INFO = 61285;

inline constexpr const char* kMsgMustSpecifyServer = "Must Specify Server";
inline constexpr const char* kMsgMustSpecifyPrinter = "Must Specify Printer";
inline constexpr const char* kMsgMustSpecifyUser = "Must Specify User";
inline constexpr const char* kMsgAlreadyConnected =
    "Can not verify specified user because you\nare already connected as another user.\n"
    "Do you want to use this user anyway ?";

// How long a connection check waits for the server. A print server that has
// not answered by then is taken as not answering ("Server is busy"); the
// platform itself would wait 30 s for every read.
inline constexpr std::uint32_t kConnectionCheckTimeoutMs = 15000;
inline constexpr plat::Status kCheckTimedOut = 170;  // ERROR_BUSY

// The message for a refused connection (never empty for a failure).
const char* ConnectionRefusalMessage(plat::Status status);

class ServerLoginDialog : public fw::Dialog {
  Q_OBJECT

 public:
  enum class Purpose { kPrinter, kServer, kDisconnect };

  ServerLoginDialog(fw::WinApp& app, QWidget* parent);
  ~ServerLoginDialog() override;

  // In and out (set before the modal run, taken after OK).
  std::string server;
  std::string user;
  std::string password;
  // Out: the printer chosen (its share name).
  std::string printer;
  // In: 1 logs on to the server's "C$" share, any other value to its "SYS" volume.
  int network_kind = 1;
  // In: the server as the network listing described it.
  std::optional<plat::NetResource> network_resource;

  int DoModal();
  bool VerifyConnection(Purpose purpose);
  void ListServerPrinters();
  // True while a connection check waits for the server.
  bool checking() const { return checking_; }

  // A check in progress does not end the dialog (Escape, the close box).
  void reject() override;

 private:
  // Runs `call` off the window's thread and waits for it with the window
  // responsive and the buttons off; kCheckTimedOut after the time-out.
  plat::Status RunNetworkCall(std::function<plat::Status()> call, std::function<void()> undo = nullptr);
  plat::Status AddConnection(const plat::NetResource& target);
  // Opens the enumeration of the server's printers; false when it cannot
  // start (a time-out is told).
  bool StartPrinterListing(std::unique_ptr<plat::NetEnum>* list);
  void FillPrinters(plat::NetEnum& list);
  // Waits for the calls given up on to end, the windows painted but taking
  // no input (the caller's window must not be re-entered).
  void FinishAbandonedChecks();
  void OnConnect();
  void OnOk();
  // False (after telling the user) when a field holds a character the
  // record cannot.
  bool ReadFields();
  void ShowFields();
  template <typename T>
  T* Item(int id) const {
    return qobject_cast<T*>(DlgItem(id));
  }

  bool checking_ = false;
  // Checks given up on after the time-out: DoModal waits for them before it
  // returns (the platform ends a call to a silent server by itself).
  std::vector<std::unique_ptr<NetworkCall>> abandoned_;
};

}  // namespace wardesk
