// CVXTabWnd: a tab control drawn by the program: a row of tabs across the
// top and one page below them; a click or an arrow key shows a tab's page
// and tells the owner (TWM_SELCHANGED).
#pragma once

#include <QEvent>
#include <QFont>
#include <QRect>
#include <QWidget>

#include <vector>

namespace wardesk {

// The tab window's messages.
inline constexpr int TWM_SELCHANGED = 0x06D1;
inline constexpr int TWM_PAGEACTIVATED = 0x06D2;
inline constexpr int TWM_PAGEDEACTIVATED = 0x06D3;

// TWM_PAGEACTIVATED and TWM_PAGEDEACTIVATED as they reach a page: `other`
// is the page hidden before (activated) or shown now (deactivated).
class TabPageEvent : public QEvent {
 public:
  static QEvent::Type TypeOf(int message) { return static_cast<QEvent::Type>(QEvent::User + message); }
  TabPageEvent(int message, QWidget* other) : QEvent(TypeOf(message)), message_(message), other_(other) {}
  int message() const { return message_; }
  QWidget* other() const { return other_; }

 private:
  int message_;
  QWidget* other_;
};

class CVXTabWnd : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTabHeight = 21;
  static constexpr int kMarginX = 6, kMarginY = 8;  // window edge to tab strip and page frame
  static constexpr int kInsetX = 6, kInsetY = 8;    // page frame to page
  static constexpr int kDefaultWidth = 80;

  // Create(owner, rectangle, control id, tab count, centre pages): no tab
  // selected until the owner selects one.
  CVXTabWnd(QWidget* owner, int control_id, int tab_count, bool centre_pages);

  int control_id() const { return control_id_; }
  int tab_count() const { return static_cast<int>(tabs_.size()); }
  int current() const { return current_; }

  // -1 for a negative count; else 0, with n fresh tabs and none selected.
  int SetTabCount(int n);
  // Fills tab `index`; width -1 takes it from the label (required then):
  // its width in the system font plus 6. -1 for a width below 1 (other than
  // -1) or a tab that does not exist. A null label or page keeps the old.
  int SetTab(int index, int width, const QString* label, QWidget* page, bool enabled);
  // Shows the tab's page; the index current before, or -1 for a tab out of
  // range or disabled. Never tells the owner.
  int Select(int index);
  QWidget* GetPage(int index) const;
  QString Label(int index) const;
  QRect TabRect(int index) const;

  // The tab under a point of the window, or -1.
  int HitTest(QPoint point) const;
  // Where a page goes in a client area of `size`.
  QRect PageRect(QSize size) const;

 signals:
  // TWM_SELCHANGED: the user chose another tab.
  void SelChanged(int control_id, int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  struct Tab {
    int width = kDefaultWidth;
    QString label;
    QWidget* page = nullptr;
    bool enabled = true;
    QRect rect;  // left, top, right, bottom as the layout gives them
  };
  QRect Work() const;  // client rectangle less the outer margins
  void LayoutTabs();
  void PlacePage(QWidget* page, QSize size) const;
  void Step(int direction);
  void DrawTab(class QPainter& p, const Tab& tab, bool current);

  int control_id_;
  bool centre_pages_;
  bool has_focus_ = false;
  int current_ = -1;
  std::vector<Tab> tabs_;
  QFont normal_font_;
  QFont bold_font_;
};

}  // namespace wardesk
