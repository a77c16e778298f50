/*
 * Shows help in one window that switches between a keyword field with its list and a text page.
 * Each Show method records what is open, swaps the visible widgets and raises the window. List
 * entries carry their topic number, so activating one leads to ShowTopic.
 */
#include "framework/help_viewer.h"

#include <QVBoxLayout>

namespace fw {

HelpViewer::HelpViewer(const QString& title)
    : key_(new QLineEdit), keywords_(new QListWidget), page_(new QTextBrowser) {
  setObjectName("HelpViewer");
  setWindowTitle(title + " Help");
  setAttribute(Qt::WA_QuitOnClose, false);  // the program ends with its frame
  resize(420, 360);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(key_);
  layout->addWidget(keywords_);
  layout->addWidget(page_);
  connect(key_, &QLineEdit::textChanged, this, [this](const QString& key) { FillKeywords(key); });
  connect(keywords_, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { ShowTopic(item->data(Qt::UserRole).toInt()); });
}

void HelpViewer::AddTopic(int topic, const QString& title, const QString& text) {
  // Adding a known number again replaces its topic, but a page already on screen keeps the old
  // text.
  topics_[topic] = {title, text};
}

void HelpViewer::ShowTopic(int topic) {
  current_ = topic;
  key_->hide();
  keywords_->hide();
  page_->show();
  auto it = topics_.find(topic);
  QString title = it != topics_.end() ? it->second.title : QString("Topic %1").arg(topic);
  QString text = it != topics_.end() ? it->second.text : QString();
  // Passing both strings in one arg() call keeps a "%2" inside a title from being taken as the
  // place for the text.
  page_->setHtml(QString("<h3>%1</h3><p>%2</p>").arg(title.toHtmlEscaped(), text.toHtmlEscaped()));
  show();
  raise();
}

void HelpViewer::ShowSearch(const QString& key) {
  current_ = kSearchPage;
  key_->show();
  keywords_->show();
  page_->hide();
  key_->setText(key);
  // setText() signals only when the text differs, so the list is filled here too for an unchanged
  // key.
  FillKeywords(key);
  show();
  raise();
}

void HelpViewer::ShowHelpOnHelp() {
  current_ = kHelpOnHelp;
  key_->hide();
  keywords_->hide();
  page_->show();
  page_->setHtml(
      "<h3>Using Help</h3><p>Press F1 on a page for its topic. Help, Search... lists the topics "
      "by keyword: type the first letters and open a topic with Enter or a double click.</p>");
  show();
  raise();
}

void HelpViewer::FillKeywords(const QString& key) {
  keywords_->clear();
  for (const auto& [number, topic] : topics_) {
    // Matches the start of the title only; an empty key lists every topic, in order of number.
    if (!topic.title.startsWith(key, Qt::CaseInsensitive)) continue;
    auto* item = new QListWidgetItem(topic.title, keywords_);
    item->setData(Qt::UserRole, number);
  }
}

}  // namespace fw
