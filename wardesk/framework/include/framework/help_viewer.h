// Our help viewer: topics by number, a keyword search over their titles,
// and help on using help. The topics come from the program (AddTopic); a
// topic it does not know still opens, under its number.
#pragma once

#include <QLineEdit>
#include <QListWidget>
#include <QTextBrowser>
#include <QWidget>

#include <map>

namespace fw {

class HelpViewer : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kNoTopic = -1;
  static constexpr int kSearchPage = -2;
  static constexpr int kHelpOnHelp = -3;

  explicit HelpViewer(const QString& title);

  void AddTopic(int topic, const QString& title, const QString& text);

  void ShowTopic(int topic);
  // The keyword search, its field holding `key`.
  void ShowSearch(const QString& key);
  void ShowHelpOnHelp();

  // The topic shown (or kSearchPage, kHelpOnHelp), kNoTopic before any.
  int current_topic() const { return current_; }

 private:
  struct Topic {
    QString title;
    QString text;
  };
  void FillKeywords(const QString& key);

  std::map<int, Topic> topics_;
  int current_ = kNoTopic;
  QLineEdit* key_;
  QListWidget* keywords_;
  QTextBrowser* page_;
};

}  // namespace fw
