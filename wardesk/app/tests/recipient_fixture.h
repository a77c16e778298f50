// The manager started on a test root with a configuration and a network
// map, and helpers that work its recipient pages as a user does.
#pragma once

#include <sys/resource.h>

#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>

#include <csignal>

#include "framework/dialog.h"

#include "common/config_store.h"
#include "plat/netmap.h"
#include "shell_fixture.h"

namespace wardesk {

// A file the program may not grow: the next write fails as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit old_{};
  void (*previous_)(int) = nullptr;
};

class RecipientPageTest : public ShellTest {
 protected:
  RecipientPageTest() : store_(root_.platform(), "C:\\ALERT") {}

  // An empty configuration with these broadcast names (enabled) and a
  // pager of `owner` at 555 / 77 when one is named.
  static alertcommon::AppConfig Recipients(std::initializer_list<const char*> broadcast, const char* owner = nullptr,
                                           std::uint8_t pager_type = alertcommon::kPagerNumeric) {
    alertcommon::AppConfig config = alertcommon::AppConfig::Empty();
    for (const char* name : broadcast) {
      BroadcastRecipient r;
      r.name.Set(name);
      config.broadcast.push_back(r);
    }
    config.flags.bytes[alertcommon::kSlotBroadcast] = 1;
    if (owner != nullptr) {
      PagerRecipient pager;
      pager.owner.Set(owner);
      pager.number.Set("555");
      pager.pager_id.Set("77");
      pager.type = pager_type;
      config.pagers.push_back(pager);
    }
    config.SyncCounts();
    return config;
  }

  void SaveConfig(const alertcommon::AppConfig& config, const char* app = "ALERT") {
    ASSERT_EQ(store_.SaveAppConfig(app, config), plat::kSuccess);
  }
  alertcommon::AppConfig LoadConfig(const char* app = "ALERT") {
    alertcommon::AppConfig config;
    store_.LoadAppConfig(app, &config);
    return config;
  }
  std::string FileBytes(const char* name = "ALERT.CFG") {
    return plat::TestRoot::Read(root_.dir() + "/drive_c/ALERT/" + name);
  }
  void AddMachine(const char* domain, const char* machine) {
    plat::NetworkMap map(root_.platform().registry());
    ASSERT_EQ(map.SetMachine({std::string(plat::kDefaultProvider), domain, machine, ""}), plat::kSuccess);
  }

  // Starts the program on the configuration window's tab `tab`.
  template <typename Page>
  Page& StartOn(int tab) {
    CMainFrame& frame = Start();
    ClickTool(frame, ID_WINDOW_CONFIG);
    ClickTab(frame, tab);
    auto* page = dynamic_cast<Page*>(frame.config_page(tab));
    EXPECT_NE(page, nullptr);
    return *page;
  }

  static void Click(QWidget* button) {
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
  }

  // The next message box: its text is kept in `*seen`, and `button` ends it.
  static void AnswerMessage(QString* seen, QMessageBox::StandardButton button = QMessageBox::Ok) {
    wardesk_test::WhenModal([seen, button](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      *seen = box->text();
      QTest::mouseClick(box->button(button), Qt::LeftButton);
    });
  }

  // The next modal window must be a T; `act` handles it.
  template <typename T>
  static void When(std::function<void(T*)> act) {
    wardesk_test::WhenModal([act](QWidget* modal) {
      auto* w = qobject_cast<T*>(modal);
      ASSERT_NE(w, nullptr) << modal->metaObject()->className();
      act(w);
    });
  }

  static void Type(QWidget* edit, const QString& text) {
    auto* line = qobject_cast<QLineEdit*>(edit);
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Delete);
    for (const QChar c : text) {
      if (c.unicode() < 0x80) {
        QTest::keyClicks(line, QString(c));
      } else {
        // Beyond ASCII as an input method hands it over.
        QInputMethodEvent commit;
        commit.setCommitString(QString(c));
        QApplication::sendEvent(line, &commit);
      }
    }
  }

  static void Choose(QWidget* combo, const QString& item) {
    auto* box = qobject_cast<QComboBox*>(combo);
    ASSERT_NE(box, nullptr);
    const int index = box->findText(item);
    ASSERT_GE(index, 0) << item.toStdString();
    box->setCurrentIndex(index);
  }

  static void SetSpin(QWidget* spin, int value) {
    auto* box = qobject_cast<QSpinBox*>(spin);
    ASSERT_NE(box, nullptr);
    box->selectAll();
    QTest::keyClicks(box, QString::number(value));
  }

  static QString Selected(QWidget* combo) { return qobject_cast<QComboBox*>(combo)->currentText(); }

  alertcommon::ConfigStore store_;
};

}  // namespace wardesk
