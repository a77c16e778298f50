/*
 * Draws a row of tabs above a framed area and shows the page of the selected tab in it.
 * SetTabCount creates empty tabs, SetTab fills them, and LayoutTabs turns their widths into the
 * rectangles that painting uses. Select swaps the pages and tells both of them by event. Mouse and
 * arrow keys go through Select too and then emit SelChanged, which a direct call to Select does
 * not.
 */
#include "vx_tab_wnd.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace wardesk {

namespace {

// Rectangles here are Windows rectangles: right and bottom are edges, not
// the last pixel, so they are kept as (left, top, right, bottom).
QRect Ltrb(int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); }
// QRect::right() is the last pixel, so one is added to get the edge back: Ltrb(0, 0, 10, 10) has
// right() 9 and Right() 10. Bottom does the same.
int Right(const QRect& r) { return r.right() + 1; }
int Bottom(const QRect& r) { return r.bottom() + 1; }

QFont TabFont(int weight) {
  QFont font("MS Sans Serif");
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

}  // namespace

CVXTabWnd::CVXTabWnd(QWidget* owner, int control_id, int tab_count, bool centre_pages)
    : QWidget(owner),
      control_id_(control_id),
      centre_pages_(centre_pages),
      normal_font_(TabFont(400)),
      bold_font_(TabFont(700)) {
  setObjectName("VXTabWnd");
  setFocusPolicy(Qt::ClickFocus);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);
  setCursor(Qt::ArrowCursor);
  SetTabCount(tab_count);
  show();
}

// Drops the existing tabs with their labels and page pointers, but neither hides nor deletes the
// pages. With nothing selected afterwards, SetTab and Select have to follow.
int CVXTabWnd::SetTabCount(int n) {
  if (n < 0) return -1;
  tabs_.assign(static_cast<std::size_t>(n), Tab{});
  current_ = -1;
  return 0;
}

// The arguments are checked before anything is stored, so a call that returns -1 leaves the tab as
// it was. A null label or page keeps the present one; a width of -1 means the label's own width
// plus 6.
int CVXTabWnd::SetTab(int index, int width, const QString* label, QWidget* page, bool enabled) {
  if (index < 0 || index >= tab_count()) return -1;
  if (width == -1) {
    if (label == nullptr) return -1;
    width = QFontMetrics(QApplication::font()).horizontalAdvance(*label) + 6;
  } else if (width < 1) {
    return -1;
  }
  Tab& tab = tabs_[static_cast<std::size_t>(index)];
  tab.width = width;
  if (label != nullptr) tab.label = *label;
  if (page != nullptr) {
    tab.page = page;
    // Reparenting hides a widget in Qt; Select shows the page when its tab is chosen.
    page->setParent(this);
  }
  tab.enabled = enabled;
  LayoutTabs();
  update();
  return 0;
}

QWidget* CVXTabWnd::GetPage(int index) const {
  return index >= 0 && index < tab_count() ? tabs_[static_cast<std::size_t>(index)].page : nullptr;
}

QString CVXTabWnd::Label(int index) const {
  return index >= 0 && index < tab_count() ? tabs_[static_cast<std::size_t>(index)].label : QString();
}

QRect CVXTabWnd::TabRect(int index) const {
  return index >= 0 && index < tab_count() ? tabs_[static_cast<std::size_t>(index)].rect : QRect();
}

QRect CVXTabWnd::Work() const {
  return Ltrb(kMarginX, kMarginY, width() - kMarginX, height() - kMarginY);
}

void CVXTabWnd::LayoutTabs() {
  const QRect work = Work();
  int x = work.left() + 1;
  for (Tab& tab : tabs_) {
    // Each tab takes its width plus 6 pixels. Starting from x = 0, widths 40 and 50 give the edges
    // 1 to 46 and 47 to 102.
    tab.rect = Ltrb(x + 1, work.top() + 2, x + 1 + tab.width + 5, work.top() + kTabHeight + 5);
    x = Right(tab.rect);
  }
}

int CVXTabWnd::HitTest(QPoint point) const {
  const QRect work = Work();
  // Too narrow for two pixels per tab, or too low for the strip: nothing can be hit.
  if (Right(work) - work.left() <= 2 * tab_count() + 2 || Bottom(work) - work.top() <= 10) return -1;
  const int top = work.top() + 2, bottom = work.top() + kTabHeight + 5;
  if (point.y() < top || point.y() > bottom) return -1;
  int x = work.left() + 1;
  for (int i = 0; i < tab_count(); ++i) {
    const int left = x + 1, right = x + 1 + tabs_[static_cast<std::size_t>(i)].width + 5;
    // Both ends count as inside. With widths 40 and 50 from x = 0, 46 still belongs to the first
    // tab and 47 to the second, so there is no gap between them. This must stay in step with
    // LayoutTabs.
    if (point.x() >= left && point.x() <= right) return i;
    x = right;
  }
  return -1;
}

QRect CVXTabWnd::PageRect(QSize size) const {
  const int x = kMarginX + kInsetX + 2;                 // 14
  const int y = kTabHeight + kInsetY + kMarginY + 8;    // 45
  return Ltrb(x, y, size.width() - x, size.height() - kMarginY - kInsetY - 2);
}

void CVXTabWnd::PlacePage(QWidget* page, QSize size) const {
  const QRect area = PageRect(size);
  if (!centre_pages_) {
    page->setGeometry(area);
    return;
  }
  QRect place = page->geometry();
  // The page keeps its size and is centred only in a direction where it fits; otherwise its
  // position there is unchanged. In a window 400 wide the area runs from 14 to 386, so a page 300
  // wide starts at 14 + 36 = 50.
  if (place.width() <= area.width()) place.moveLeft(area.left() + (area.width() - place.width()) / 2);
  if (place.height() <= area.height()) place.moveTop(area.top() + (area.height() - place.height()) / 2);
  page->setGeometry(place);
}

// Returns the previous index, which is -1 for the first selection, the same value as for a refused
// one. To tell whether a selection took place, compare current_, as mousePressEvent does.
int CVXTabWnd::Select(int index) {
  if (index == current_) return current_;
  if (index < 0 || index >= tab_count() || !tabs_[static_cast<std::size_t>(index)].enabled) return -1;
  const int old = current_;
  QWidget* old_page = GetPage(old);
  QWidget* new_page = GetPage(index);
  current_ = index;
  LayoutTabs();
  // Painted at once, so the new tab is visible before the page handlers run, however long they
  // take.
  repaint();
  if (old_page != nullptr) {
    old_page->hide();
    TabPageEvent deactivated(TWM_PAGEDEACTIVATED, new_page);
    // sendEvent returns only after the handler has finished, so the old page is done before the
    // new one is placed and shown. Each event carries the other page.
    QCoreApplication::sendEvent(old_page, &deactivated);
  }
  if (new_page != nullptr) {
    PlacePage(new_page, size());
    new_page->show();
    TabPageEvent activated(TWM_PAGEACTIVATED, old_page);
    QCoreApplication::sendEvent(new_page, &activated);
  }
  return old;
}

void CVXTabWnd::resizeEvent(QResizeEvent*) {
  LayoutTabs();
  // Hidden pages are not resized here; Select places them when they are shown.
  if (QWidget* page = GetPage(current_)) PlacePage(page, size());
}

void CVXTabWnd::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton) return;  // middle and right: the focus only
  const int hit = HitTest(event->position().toPoint());
  if (hit < 0 || hit == current_ || !tabs_[static_cast<std::size_t>(hit)].enabled) return;
  Select(hit);
  // A page's event handler may have selected another tab in the meantime; the signal is sent only
  // if the clicked one is still current.
  if (current_ == hit) emit SelChanged(control_id_, hit);
}

void CVXTabWnd::Step(int direction) {
  // A selected tab also means n is at least 1, so the remainder below never divides by zero.
  if (current_ < 0) return;
  const int n = tab_count();
  // Adding n keeps the remainder from going negative: from tab 0 of 4, a step of -1 gives 3.
  // Disabled tabs are passed over, and the loop ends without a change when it comes back to the
  // current tab.
  for (int i = (current_ + direction + n) % n; i != current_; i = (i + direction + n) % n) {
    if (!tabs_[static_cast<std::size_t>(i)].enabled) continue;
    Select(i);
    emit SelChanged(control_id_, i);
    return;
  }
}

void CVXTabWnd::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up: Step(-1); break;
    case Qt::Key_Right:
    case Qt::Key_Down: Step(+1); break;
    default: QWidget::keyPressEvent(event); break;
  }
}

bool CVXTabWnd::focusNextPrevChild(bool next) {
  // Tab gives the focus to the current page.
  if (hasFocus()) {
    if (QWidget* page = GetPage(current_)) {
      // The page's first control that takes the focus, else the page.
      QWidget* target = page;
      // The focus chain is a ring through the whole window, so widgets outside the page are
      // skipped and the search ends on returning to the page.
      for (QWidget* w = page->nextInFocusChain(); w != page && w != nullptr; w = w->nextInFocusChain()) {
        if (page->isAncestorOf(w) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
          target = w;
          break;
        }
      }
      target->setFocus(Qt::TabFocusReason);
      return true;
    }
  }
  return QWidget::focusNextPrevChild(next);
}

void CVXTabWnd::focusInEvent(QFocusEvent*) {
  has_focus_ = true;
  update();
}

void CVXTabWnd::focusOutEvent(QFocusEvent*) {
  has_focus_ = false;
  update();
}

void CVXTabWnd::DrawTab(QPainter& p, const Tab& tab, bool current) {
  const QPalette& pal = palette();
  QRect r = tab.rect;
  // The current tab grows by 2 pixels on each side. Its fill then covers the top three rows of the
  // page frame, which makes tab and page look joined.
  if (current) r.adjust(-2, -2, 2, 2);
  const int l = r.left(), t = r.top(), rt = Right(r), b = Bottom(r);
  p.fillRect(Ltrb(l + 2, t + 2, rt - 1, b + 1), pal.button());
  p.setPen(pal.dark().color());  // outline: left, top (corner cut by 2), right
  p.drawLine(l, b, l, t + 2);
  p.drawLine(l, t + 2, l + 2, t);
  p.drawLine(l + 2, t, rt - 2, t);
  p.drawLine(rt - 1, t + 1, rt - 1, b);
  p.setPen(pal.light().color());  // inner left and top
  p.drawLine(l + 1, b, l + 1, t + 2);
  p.drawLine(l + 2, t + 1, rt - 2, t + 1);
  p.setPen(Qt::black);  // one pixel further right
  p.drawLine(rt, t + 2, rt, b);

  QRect label = Ltrb(l + 3, t + 3, rt - 3, b - 3);
  if (!current) label.translate(0, 2);
  if (current && has_focus_) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = label;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
  }
  QColor text = pal.buttonText().color();
  if (!tab.enabled) {
    text = pal.color(QPalette::Disabled, QPalette::WindowText);
    // If the disabled colour equals the background, the label would be invisible, so the dark
    // shade is used.
    if (text == pal.button().color()) text = pal.dark().color();
  }
  p.setPen(text);
  p.setFont(current ? bold_font_ : normal_font_);
  p.drawText(label.adjusted(1, 1, -1, -1), Qt::AlignCenter | Qt::TextSingleLine, tab.label);
}

void CVXTabWnd::paintEvent(QPaintEvent*) {
  if (tabs_.empty()) return;
  QPainter p(this);
  const QPalette& pal = palette();
  QRect work = Work();
  const QRect& last = tabs_.back().rect;
  // Widens the frame when the tabs are wider than the window, leaving the 2 pixels by which a
  // current last tab grows. setRight takes the last pixel, hence + 1 and not + 2.
  if (Right(work) < Right(last) + 2) work.setRight(Right(last) + 1);

  // The page frame: two nested shadow frames, then highlight along the
  // left and top and black along the bottom and right.
  const int l = work.left(), t = work.top() + kTabHeight + 5, r = Right(work), b = Bottom(work);
  p.setPen(pal.dark().color());
  // drawRect paints one pixel beyond the given width and height, so both are reduced by one.
  p.drawRect(Ltrb(l, t, r, b).adjusted(0, 0, -1, -1));
  p.drawRect(Ltrb(l + 1, t + 1, r - 1, b - 1).adjusted(0, 0, -1, -1));
  p.setPen(pal.light().color());
  p.drawLine(l + 2, b - 3, l + 2, t + 2);
  p.drawLine(l + 2, t + 2, r - 3, t + 2);
  p.setPen(Qt::black);
  p.drawLine(l + 2, b - 3, r - 3, b - 3);
  p.drawLine(r - 3, b - 3, r - 3, t + 2);

  for (int i = 0; i < tab_count(); ++i) {
    if (i != current_) DrawTab(p, tabs_[static_cast<std::size_t>(i)], false);
  }
  // Drawn last, because it overlaps its neighbours and the frame.
  if (current_ >= 0) DrawTab(p, tabs_[static_cast<std::size_t>(current_)], true);
}

}  // namespace wardesk
