#include "tests/support/row_order.h"

#include <algorithm>

#include <QAbstractButton>
#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QToolButton>

#include "tests/support/ink.h"
#include "tests/support/text_fit.h"

namespace pellumo::desktop::test {
namespace {

// Most room between a row's leading avatar or icon and the ink of its text.
constexpr int kNearText = 32;
// Most room between a button's icon and its text.
constexpr int kNearIcon = 16;
// A button's border, left out of what its face draws.
constexpr int kFrame = 2;
// Ink columns closer than this belong to one word or one icon.
constexpr int kWordGap = 4;
// The line icons whose drawing points along the reading direction (ids of desktop/ui/line_icon_set).
constexpr int kChevronForwardIcon = 52;
// A bubble's tail is drawn in a colour close to the page's (a white bubble on a light grey page).
constexpr int kFaintInk = 12;
// Text and line icons stand well apart from their background.
constexpr int kInk = 90;
constexpr int kBackIcon = 65;

bool rightToLeft(const QWidget* widget) { return widget->layoutDirection() == Qt::RightToLeft; }

// Nothing covers or clips it: what the window shows of it is all of it. What a list has scrolled
// away or a panel covers is read from the widget painted on its own instead.
bool wholeOnScreen(const QWidget& widget) {
  if (widget.visibleRegion() != QRegion(widget.rect())) return false;
  // visibleRegion() leaves out what a panel laid over the page hides: ask the window what it shows
  // at the widget's corners and middle. A widget that lets the mouse through is found as an
  // ancestor of itself; a neighbour in its own row is not a panel.
  QWidget* window = widget.window();
  const QWidget* row = widget.parentWidget();
  // Two pixels in: a splitter's handle may lie over a pane's outermost column.
  const int in = std::min({2, widget.width() / 4, widget.height() / 4});
  const QRect inner = widget.rect().adjusted(in, in, -in - 1, -in - 1);
  for (const QPoint& at : {inner.topLeft(), inner.topRight(), inner.bottomLeft(), inner.bottomRight(), inner.center()}) {
    const QWidget* hit = window->childAt(widget.mapTo(window, at));
    if (hit == nullptr || (row != nullptr && row->isAncestorOf(hit))) continue;
    if (hit != &widget && !widget.isAncestorOf(hit) && !hit->isAncestorOf(&widget)) return false;
  }
  return true;
}

bool namedAvatar(const QWidget* widget) { return widget->objectName().contains(QLatin1String("avatar"), Qt::CaseInsensitive); }

// An avatar, a small holder of one (with its badge), or an icon drawn by a label.
bool isLeadingVisual(QWidget* widget) {
  if (!widget->isVisible() || widget->width() > 80 || widget->height() > 80) return false;
  if (namedAvatar(widget)) return true;
  if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && label->text().isEmpty() && !label->pixmap().isNull())
    return widget->width() <= 40;
  const auto children = widget->findChildren<QWidget*>();
  return std::any_of(children.begin(), children.end(), [](const QWidget* child) { return child->isVisible() && namedAvatar(child); });
}

bool horizontal(const QLayout* layout) {
  const auto* box = qobject_cast<const QBoxLayout*>(layout);
  return box != nullptr && (box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft);
}

QLayoutItem* firstShown(QLayout* layout, int from = 0) {
  for (int i = from; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (!item->isEmpty()) return item;
  }
  return nullptr;
}

// The labels that start the lines of a row's text: the first of each line, down nested columns.
void leadingLabels(QLayoutItem* item, QList<QLabel*>& out) {
  if (item == nullptr) return;
  QLayout* layout = item->layout();
  if (QWidget* widget = item->widget()) {
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      if (label->isVisible() && !label->text().isEmpty()) out.append(label);
      return;
    }
    layout = widget->layout();
  }
  if (layout == nullptr) return;
  if (horizontal(layout)) {
    leadingLabels(firstShown(layout), out);
    return;
  }
  for (int i = 0; i < layout->count(); ++i) {
    if (!layout->itemAt(i)->isEmpty()) leadingLabels(layout->itemAt(i), out);
  }
}

// The widest line of a label's text, as its font lays it out.
int textAdvance(const QLabel& label) {
  const QFontMetrics metrics(label.font());
  int widest = 0;
  for (const QString& line : label.text().split(u'\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}


class RowChecker {
 public:
  // What the window shows, as a person sees it: a widget painted on its own may lay out its text
  // differently from how the window paints it.
  explicit RowChecker(QWidget& root) : root_(root), screen_(pictureOf(*root.window())) {}

  QStringList run() {
    QList<QWidget*> widgets = root_.findChildren<QWidget*>();
    widgets.prepend(&root_);
    for (QWidget* widget : std::as_const(widgets)) {
      if (!widget->isVisible()) continue;
      if (widget->layout() != nullptr) checkRows(*widget, *widget->layout());
      if (widget->objectName() == QLatin1String("bubbleTail")) checkTail(*widget);
      checkArrow(*widget);
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) checkIconBesideText(*button);
    }
    return problems_;
  }

 private:
  void report(const QString& what, const QWidget* widget) { problems_.append(what + QStringLiteral(" at ") + widgetPath(widget)); }

  // Every row a widget lays out, nested ones too (a card's line inside its frame).
  void checkRows(QWidget& owner, QLayout& layout) {
    if (horizontal(&layout)) checkRow(owner, layout);
    for (int i = 0; i < layout.count(); ++i) {
      if (QLayout* inner = layout.itemAt(i)->layout()) checkRows(owner, *inner);
    }
  }

  // A row whose first item is an avatar or an icon, and the text that follows it.
  void checkRow(QWidget& row, QLayout& layout) {
    for (int i = 0; i < layout.count(); ++i) {
      QLayoutItem* item = layout.itemAt(i);
      if (item->isEmpty()) continue;
      if (item->widget() == nullptr || !isLeadingVisual(item->widget())) return;
      QWidget& lead = *item->widget();
      QList<QLabel*> labels;
      leadingLabels(firstShown(&layout, i + 1), labels);
      const bool rtl = rightToLeft(&row);
      const QMargins margins = layout.contentsMargins();
      if (rtl && margins.left() > margins.right()) {
        report(QStringLiteral("row keeps its leading margin on the left in a right-to-left page (%1 px left, %2 px right)")
                   .arg(margins.left())
                   .arg(margins.right()),
               &row);
      }
      for (QLabel* label : std::as_const(labels)) checkTextBeside(row, lead, *label, rtl);
      return;
    }
  }

  void checkTextBeside(QWidget& row, QWidget& lead, QLabel& label, bool rtl) {
    const QRect leadRect(lead.mapTo(&row, QPoint()), lead.size());
    const QRect labelRect(label.mapTo(&row, QPoint()), label.size());
    const bool leadOnRight = leadRect.center().x() > labelRect.center().x();
    if (leadOnRight != rtl) {
      report(QStringLiteral("%1 on the %2 of its text %3 in a %4 row")
                 .arg(namedAvatar(&lead) ? QStringLiteral("avatar") : QStringLiteral("icon"),
                      leadOnRight ? QStringLiteral("right") : QStringLiteral("left"), quotedText(label.text()),
                      rtl ? QStringLiteral("right-to-left") : QStringLiteral("left-to-right")),
             &label);
      return;
    }
    // Centred text is centred by design; text that fills its label cannot sit far from the avatar.
    if ((label.alignment() & Qt::AlignHCenter) || label.width() - textAdvance(label) <= kNearText) return;
    const QImage picture = shown(label);
    const QList<InkColumn> columns = inkColumns(picture, dominantColour(picture));
    int first = -1;
    int last = -1;
    for (int x = 0; x < columns.size(); ++x) {
      if (!columns.at(x).inked()) continue;
      if (first < 0) first = x;
      last = x;
    }
    if (first < 0) {
      report(QStringLiteral("cannot measure where %1 is drawn: its label paints nothing").arg(quotedText(label.text())), &label);
      return;
    }
    const int gap = rtl ? leadRect.left() - (labelRect.left() + last + 1) : labelRect.left() + first - (leadRect.right() + 1);
    if (gap <= kNearText) return;
    report(QStringLiteral("text %1 drawn %2 px from its %3, at the row's far side")
               .arg(quotedText(label.text()))
               .arg(gap)
               .arg(namedAvatar(&lead) ? QStringLiteral("avatar") : QStringLiteral("icon")),
           &label);
  }

  // The tail's tip points away from its bubble, towards the avatar.
  void checkTail(QWidget& tail) {
    QWidget* row = tail.parentWidget();
    QWidget* bubble = row != nullptr ? row->findChild<QWidget*>(QStringLiteral("bubble"), Qt::FindDirectChildrenOnly) : nullptr;
    if (bubble == nullptr || !bubble->isVisible()) {
      report(QStringLiteral("cannot measure which way the bubble's tail should point: no bubble beside it"), &tail);
      return;
    }
    const Pointing want = bubble->geometry().center().x() < tail.geometry().center().x() ? Pointing::Right : Pointing::Left;
    const Pointing drawn = pointingIn(tail, kFaintInk);
    if (drawn == Pointing::Unknown) {
      report(QStringLiteral("cannot measure which way the bubble's tail points"), &tail);
    } else if (drawn != want) {
      report(QStringLiteral("bubble tail points %1, into its bubble (%2 row)")
                 .arg(QLatin1String(pointingName(drawn)),
                      tail.property("mine").toBool() ? QStringLiteral("own") : QStringLiteral("other's")),
             &tail);
    }
  }

  // Chevrons and back arrows: line icons that point along the reading direction, and the "›" and
  // "‹" characters, whose way a page tells by the "chevron" property ("forward" or "back"): the
  // character alone means one thing in a left-to-right page and the other in a right-to-left one.
  void checkArrow(QWidget& widget) {
    const int icon = widget.property("lineIcon").toInt();
    QString text;
    if (auto* label = qobject_cast<QLabel*>(&widget)) text = label->text().trimmed();
    auto* button = qobject_cast<QAbstractButton*>(&widget);
    if (button != nullptr) text = button->text().trimmed();
    // Direction marks around a chevron only hold its shape.
    text.remove(QChar(0x200E)).remove(QChar(0x200F));
    const bool chevronText = text == QString(QChar(0x203A)) || text == QString(QChar(0x2039));
    // A chevron beside a text: after it when it leads onwards, before it when it leads back.
    const bool besideText = !chevronText && button != nullptr && !widget.property("chevron").toString().isEmpty();
    bool forward = false;
    if (besideText) {
      forward = widget.property("chevron").toString() == QLatin1String("forward");
    } else if (chevronText) {
      const QString way = widget.property("chevron").toString();
      if (way.isEmpty()) {
        report(QStringLiteral("cannot measure which way the chevron %1 means: it does not tell").arg(quotedText(text)), &widget);
        return;
      }
      forward = way == QLatin1String("forward");
    } else if (icon == kChevronForwardIcon) {
      forward = true;
    } else if (icon != kBackIcon) {
      return;
    }
    const bool rtl = rightToLeft(&widget);
    const Pointing want = forward == rtl ? Pointing::Left : Pointing::Right;
    // A button with an icon and a chevron: the chevron is the ink at the trailing end; beside a text,
    // at the end it stands at as the page reads.
    const bool besideIcon = chevronText && button != nullptr && !button->icon().isNull();
    Pointing drawn = Pointing::Unknown;
    if (besideText) {
      drawn = trailingPointing(*button, forward == rtl);
    } else {
      drawn = besideIcon ? trailingPointing(*button, rtl) : pointingIn(widget, kInk);
    }
    const QString what = forward ? QStringLiteral("forward chevron") : QStringLiteral("back arrow");
    if (drawn == Pointing::Unknown) {
      report(QStringLiteral("cannot measure which way the %1 points").arg(what), &widget);
    } else if (drawn != want) {
      report(QStringLiteral("%1 points %2 in a %3 page").arg(what, QLatin1String(pointingName(drawn)),
                                                              rtl ? QStringLiteral("right-to-left") : QStringLiteral("left-to-right")),
             &widget);
    }
  }

  // Which way the drawn thing at one end of a button's face points: the left end when `leftEnd`
  // (the trailing end of a right-to-left page), else the right end.
  [[nodiscard]] Pointing trailingPointing(QAbstractButton& button, bool leftEnd) const {
    const QImage whole = shown(button);
    const QImage face = whole.copy(whole.rect().adjusted(kFrame, kFrame, -kFrame, -kFrame));
    const QColor background = dominantColour(face);
    const QList<std::pair<int, int>> runs = inkRuns(inkColumns(face, background), kWordGap);
    if (runs.isEmpty()) return Pointing::Unknown;
    const std::pair<int, int> last = leftEnd ? runs.first() : runs.last();
    return pointingOf(face.copy(last.first, 0, last.second - last.first + 1, face.height()), background);
  }

  // The icon leads, the text follows right beside it.
  void checkIconBesideText(QAbstractButton& button) {
    if (button.icon().isNull() || button.text().isEmpty()) return;
    auto* tool = qobject_cast<QToolButton*>(&button);
    if (qobject_cast<QPushButton*>(&button) == nullptr && (tool == nullptr || tool->toolButtonStyle() != Qt::ToolButtonTextBesideIcon))
      return;
    // Inside the frame: a border's columns are no ink of the face.
    const QImage whole = shown(button);
    const QImage face = whole.copy(whole.rect().adjusted(kFrame, kFrame, -kFrame, -kFrame));
    const QList<std::pair<int, int>> runs = inkRuns(inkColumns(face, dominantColour(face)), kWordGap);
    if (runs.isEmpty()) {
      report(QStringLiteral("cannot measure where button text %1 is drawn: its face draws nothing").arg(quotedText(button.text())), &button);
      return;
    }
    // One run: the text touches its icon.
    if (runs.size() < 2) return;
    const bool rtl = rightToLeft(&button);
    const int gap = rtl ? runs.at(runs.size() - 1).first - runs.at(runs.size() - 2).second - 1 : runs.at(1).first - runs.at(0).second - 1;
    if (gap <= kNearIcon) return;
    report(QStringLiteral("button text %1 drawn %2 px from its icon").arg(quotedText(button.text())).arg(gap), &button);
  }

  // Which way the arrow drawn in the widget points: read from the window's picture; where something
  // in front of it (a panel over a list) hides it there, from the widget painted on its own.
  [[nodiscard]] Pointing pointingIn(QWidget& widget, int distance) const {
    const QImage picture = shown(widget);
    const Pointing drawn = pointingOf(picture, dominantColour(picture), distance);
    if (drawn != Pointing::Unknown) return drawn;
    const QImage own = pictureOf(widget, false);
    return pointingOf(own, QColor(), distance);
  }

  // The part of the window's picture the widget covers; where something covers or clips it, the
  // widget painted on its own with its page's background.
  [[nodiscard]] QImage shown(QWidget& widget) const {
    if (!wholeOnScreen(widget)) return pictureOf(widget);
    return screen_.copy(QRect(widget.mapTo(root_.window(), QPoint()), widget.size()));
  }

  QWidget& root_;
  QImage screen_;
  QStringList problems_;
};

}  // namespace

QStringList rowOrderProblems(QWidget& root) { return RowChecker(root).run(); }

}  // namespace pellumo::desktop::test
