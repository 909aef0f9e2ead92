#include "tests/support/text_fit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QToolButton>

namespace pellumo::desktop::test {
namespace {

const QChar kEllipsis(0x2026);

bool isShownUnder(const QWidget* widget, const QWidget& root) {
  if (!widget->isVisible()) return false;
  return widget == &root || root.isAncestorOf(widget);
}

// What a scroll area or an item view holds is reached by scrolling: its clipping is no cut.
bool insideScrolledView(const QWidget* widget, const QWidget& root) {
  for (const QWidget* parent = widget->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
    if (qobject_cast<const QAbstractScrollArea*>(parent) != nullptr) return true;
    if (parent == &root) break;
  }
  return false;
}

// Buttons that draw their text: a custom button (a switch) may carry a text it only tells to
// assistive technology.
bool showsItsText(const QAbstractButton& button) {
  if (button.inherits("pellumo::desktop::ToggleSwitch")) return false;
  return qobject_cast<const QPushButton*>(&button) != nullptr || qobject_cast<const QToolButton*>(&button) != nullptr ||
         qobject_cast<const QCheckBox*>(&button) != nullptr || qobject_cast<const QRadioButton*>(&button) != nullptr;
}

bool clippedByParent(const QWidget* widget, const QWidget& root) {
  if (insideScrolledView(widget, root)) return false;
  // A pixel at a window's edge is geometry rounding (right to left), not a cut letter.
  const QRect shown = widget->visibleRegion().boundingRect();
  return shown.width() < widget->width() - 1 || shown.height() < widget->height() - 1;
}

QString shownPart(const QWidget* widget) {
  const QRect shown = widget->visibleRegion().boundingRect();
  return QStringLiteral(" (%1x%2 of %3x%4 shown)").arg(shown.width()).arg(shown.height()).arg(widget->width()).arg(widget->height());
}


QString sizeText(QSize size) { return QStringLiteral("%1x%2").arg(size.width()).arg(size.height()); }


// Width of the spacers beside a widget in the layout that holds it: room the widget could have.
int slackBeside(const QWidget* widget) {
  const QWidget* parent = widget->parentWidget();
  if (parent == nullptr || parent->layout() == nullptr) return 0;
  QList<QLayout*> pending{parent->layout()};
  while (!pending.isEmpty()) {
    QLayout* layout = pending.takeFirst();
    bool holds = false;
    int spacers = 0;
    // A spacer above or below a widget gives it no room beside it.
    const auto* box = qobject_cast<const QBoxLayout*>(layout);
    const bool across = box == nullptr || box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft;
    for (int i = 0; i < layout->count(); ++i) {
      QLayoutItem* item = layout->itemAt(i);
      if (item->widget() == widget) holds = true;
      if (item->spacerItem() != nullptr && across) spacers += item->geometry().width();
      if (item->layout() != nullptr) pending.append(item->layout());
    }
    if (holds) return spacers;
  }
  return 0;
}

class Checker {
 public:
  Checker(QWidget& root, const FitContext& context) : root_(root), context_(context) {}

  QStringList run() {
    checkLayout(&root_);
    for (QWidget* widget : root_.findChildren<QWidget*>()) {
      if (!isShownUnder(widget, root_)) continue;
      checkLayout(widget);
      checkInsideParent(*widget);
      if (auto* label = qobject_cast<QLabel*>(widget)) checkLabel(*label);
      else if (auto* button = qobject_cast<QAbstractButton*>(widget); button != nullptr && showsItsText(*button))
        checkButton(*button);
      else if (auto* field = qobject_cast<QLineEdit*>(widget)) checkField(*field);
      else if (auto* combo = qobject_cast<QComboBox*>(widget)) checkCombo(*combo);
      else if (auto* tabs = qobject_cast<QTabBar*>(widget)) checkTabs(*tabs);
      if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) checkScrolling(*area);
      if (auto* view = qobject_cast<QListView*>(widget)) checkListRows(*view);
    }
    return problems_;
  }

 private:
  void report(const QString& what, const QWidget* widget) { problems_.append(what + QStringLiteral(" at ") + widgetPath(widget)); }

  // A layout given less than its minimum squeezes everything in it below what it needs. Widgets
  // holding a stack are left out: a hidden page's minimum counts in the stack's but shows nowhere.
  void checkLayout(QWidget* widget) {
    QLayout* layout = widget->layout();
    if (layout == nullptr || qobject_cast<QStackedWidget*>(widget) != nullptr) return;
    for (const QWidget* done : squeezed_) {
      if (done->isAncestorOf(widget)) return;
    }
    for (const QStackedWidget* stack : widget->findChildren<QStackedWidget*>()) {
      if (stack->isVisible()) return;
    }
    const QSize need = layout->totalMinimumSize();
    if (widget->width() >= need.width() && widget->height() >= need.height()) return;
    squeezed_.append(widget);
    const QString widest = widget->width() < need.width() ? QStringLiteral(" (%1)").arg(widestPart(layout)) : QString();
    report(QStringLiteral("layout squeezed: %1 of %2%3").arg(sizeText(widget->size()), sizeText(need), widest), widget);
  }

  // A part laid out past the edge of a parent that does not scroll is cut where nothing reaches
  // it: no scroll bar, no wheel. The outermost such part is reported; what it holds goes with it.
  // A scroll area's viewport moves what it holds, and the area says when it scrolls sideways.
  void checkInsideParent(QWidget& widget) {
    const QWidget* parent = widget.parentWidget();
    if (widget.isWindow() || parent == nullptr || &widget == &root_) return;
    if (qobject_cast<const QAbstractScrollArea*>(parent) != nullptr) return;
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()); area != nullptr && area->viewport() == parent)
      return;
    for (const QWidget* done : std::as_const(clipped_)) {
      if (done->isAncestorOf(&widget)) return;
    }
    for (const QWidget* done : std::as_const(squeezed_)) {
      if (done == parent || done->isAncestorOf(&widget)) return;
    }
    const QRect inside = parent->rect();
    const QRect at = widget.geometry();
    // A pixel over is geometry rounding, not a cut.
    const int right = at.right() - inside.right();
    const int left = inside.left() - at.left();
    const int below = at.bottom() - inside.bottom();
    const int above = inside.top() - at.top();
    if (std::max({right, left, below, above}) <= 1) return;
    clipped_.append(&widget);
    QStringList sides;
    if (right > 1) sides.append(QStringLiteral("%1 px past the right").arg(right));
    if (left > 1) sides.append(QStringLiteral("%1 px past the left").arg(left));
    if (below > 1) sides.append(QStringLiteral("%1 px past the foot").arg(below));
    if (above > 1) sides.append(QStringLiteral("%1 px past the top").arg(above));
    report(QStringLiteral("cut by its parent, which does not scroll: %1 of %2 (%3)")
               .arg(sizeText(parent->size()), sizeText(at.size()), sides.join(QStringLiteral(", "))),
           &widget);
  }

  // What makes a layout as wide as it is: the widest item of a column, followed down, or the
  // items of a row with their minimum widths.
  static QString widestPart(QLayout* layout) {
    auto name = [](QLayoutItem* item) {
      if (QWidget* w = item->widget()) return widgetPath(w).section(u'/', -1);
      if (item->layout() != nullptr) return QString::fromLatin1(item->layout()->metaObject()->className());
      return QStringLiteral("space");
    };
    auto* box = qobject_cast<QBoxLayout*>(layout);
    const bool row = box != nullptr && (box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft);
    QStringList parts;
    QLayoutItem* widest = nullptr;
    for (int i = 0; i < layout->count(); ++i) {
      QLayoutItem* item = layout->itemAt(i);
      if (item->isEmpty()) continue;
      if (row) parts.append(QStringLiteral("%1 %2").arg(name(item)).arg(item->minimumSize().width()));
      else if (widest == nullptr || item->minimumSize().width() > widest->minimumSize().width()) widest = item;
    }
    if (row && parts.size() != 1) return QStringLiteral("row: ") + parts.join(QStringLiteral(", "));
    if (row) {
      for (int i = 0; i < layout->count() && widest == nullptr; ++i)
        if (!layout->itemAt(i)->isEmpty()) widest = layout->itemAt(i);
    }
    if (widest == nullptr) return QString();
    QLayout* inner = widest->layout() != nullptr ? widest->layout() : (widest->widget() ? widest->widget()->layout() : nullptr);
    const QString here = QStringLiteral("%1 %2").arg(name(widest)).arg(widest->minimumSize().width());
    return inner != nullptr ? here + QStringLiteral(" > ") + widestPart(inner) : here;
  }

  // A list or page held at a fixed height cuts its last rows mid-line, whatever room lies below it.
  void checkFixedHeight(QAbstractScrollArea& area) {
    const QScrollBar* bar = area.verticalScrollBar();
    if (bar == nullptr || bar->maximum() <= 0 || area.maximumHeight() >= QWIDGETSIZE_MAX) return;
    if (area.height() < area.maximumHeight()) return;
    report(QStringLiteral("cut at a fixed height: %1 of %2 px high shown").arg(area.viewport()->height()).arg(area.viewport()->height() + bar->maximum()),
           &area);
  }

  // Rows a list paints itself (its own delegate, no widget in them) as high as their text, wrapped
  // to the row's width: a row laid out for fewer lines than it draws cuts its last line.
  void checkListRows(QListView& view) {
    if (view.model() == nullptr) return;
    // A subclass without a meta-object of its own (one that only adjusts the item's options) goes by
    // its base's class name.
    const QString delegate = QString::fromLatin1(view.itemDelegate()->metaObject()->className());
    const bool plain = delegate == QLatin1String("QStyledItemDelegate") || context_.plainDelegates.contains(delegate);
    const QFontMetrics metrics(view.font());
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    for (int row = 0; row < view.model()->rowCount(view.rootIndex()); ++row) {
      const QModelIndex index = view.model()->index(row, view.modelColumn(), view.rootIndex());
      const QString text = index.data(Qt::DisplayRole).toString();
      const QRect rect = view.visualRect(index);
      if (text.isEmpty() || view.indexWidget(index) != nullptr || !view.viewport()->rect().intersects(rect)) continue;
      if (!plain) {
        report(QStringLiteral("cannot measure the rows of the list: %1 paints them").arg(delegate), &view);
        return;
      }
      int width = rect.width() - 2 * margin;
      if (!index.data(Qt::DecorationRole).isNull()) width -= view.iconSize().width() + 2 * margin;
      const int flags = view.wordWrap() ? Qt::TextWordWrap : Qt::TextSingleLine;
      const int need = metrics.boundingRect(QRect(0, 0, std::max(1, width), QWIDGETSIZE_MAX), flags, text).height();
      const QRect shown = view.viewport()->rect();
      const QScrollBar* down = view.verticalScrollBar();
      const QScrollBar* across = view.horizontalScrollBar();
      // A row of one line elides what is wider than its room; its style's padding is taken from
      // what the view's style gives the row's text.
      QStyleOptionViewItem option;
      option.initFrom(&view);
      option.rect = rect;
      option.text = text;
      option.features = QStyleOptionViewItem::HasDisplay;
      option.font = view.font();
      option.fontMetrics = metrics;
      const QRect textRoom = view.style()->subElementRect(QStyle::SE_ItemViewItemText, &option, &view);
      const int wide = metrics.horizontalAdvance(text) + 2 * margin;
      const bool decorated = !index.data(Qt::DecorationRole).isNull();
      if (!view.wordWrap() && !decorated && !text.contains(u'\n') && wide > textRoom.width() + 1) {
        report(QStringLiteral("list row %1 elided: %2 of %3 wide").arg(quotedText(text)).arg(textRoom.width()).arg(wide), &view);
      } else if (need > rect.height() + 1) {
        report(QStringLiteral("list row %1 cut: %2 of %3 px high").arg(quotedText(text)).arg(rect.height()).arg(need), &view);
      } else if (rect.bottom() > shown.bottom() + 1 && down->value() >= down->maximum()) {
        report(QStringLiteral("list row %1 cut at the list's foot: %2 of %3 px high shown")
                   .arg(quotedText(text))
                   .arg(shown.bottom() - rect.top() + 1)
                   .arg(rect.height()),
               &view);
      } else if (rect.right() > shown.right() + 1 && across->value() >= across->maximum()) {
        report(QStringLiteral("list row %1 laid out wider than its list: %2 of %3 px wide shown")
                   .arg(quotedText(text))
                   .arg(shown.width())
                   .arg(rect.width()),
               &view);
      }
    }
  }

  // A page that scrolls sideways is wider than the window that shows it.
  void checkScrolling(QAbstractScrollArea& area) {
    checkFixedHeight(area);
    const QScrollBar* bar = area.horizontalScrollBar();
    if (bar == nullptr || bar->maximum() <= 0) return;
    // The deepest part that reaches past the view is what asks for the width.
    const QWidget* widest = nullptr;
    int depth = -1;
    for (const QWidget* part : area.viewport()->findChildren<QWidget*>()) {
      if (!part->isVisible() || part->mapTo(area.viewport(), QPoint(part->width(), 0)).x() <= area.viewport()->width()) continue;
      int d = 0;
      for (const QWidget* up = part; up != area.viewport(); up = up->parentWidget()) ++d;
      if (d > depth) {
        depth = d;
        widest = part;
      }
    }
    QString why = widest != nullptr ? widgetPath(widest).section(u'/', -2) + QStringLiteral(" reaches past it") : QString();
    if (auto* scroll = qobject_cast<QScrollArea*>(&area); scroll != nullptr && scroll->widget() && scroll->widget()->layout())
      why += QStringLiteral("; ") + widestPart(scroll->widget()->layout());
    // Without a scroll bar the rest is cut where nothing reaches it.
    const QString reach = area.horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? QStringLiteral(", with no scroll bar to reach the rest")
                                                                                     : QString();
    report(QStringLiteral("scrolls sideways: %1 of %2 wide (%3)%4")
               .arg(area.viewport()->width())
               .arg(area.viewport()->width() + bar->maximum())
               .arg(why, reach),
           &area);
  }

  void checkLabel(QLabel& label) {
    if (label.text().isEmpty()) return;
    if (!label.pixmap().isNull()) return;
    const QSize need = label.minimumSizeHint();
    if (label.width() < need.width()) {
      report(QStringLiteral("label %1 cut: %2 of %3 wide").arg(quotedText(label.text())).arg(label.width()).arg(need.width()),
             &label);
    } else if (label.wordWrap() && label.height() < label.heightForWidth(label.width())) {
      report(QStringLiteral("label %1 cut: %2 of %3 high")
                 .arg(quotedText(label.text()))
                 .arg(label.height())
                 .arg(label.heightForWidth(label.width())),
             &label);
    } else if (!label.wordWrap() && label.height() < need.height()) {
      report(QStringLiteral("label %1 cut: %2 of %3 high").arg(quotedText(label.text())).arg(label.height()).arg(need.height()),
             &label);
    } else if (clippedByParent(&label, root_)) {
      report(QStringLiteral("label %1 cut by its parent").arg(quotedText(label.text())) + shownPart(&label), &label);
    }
    checkNeedlessElision(label, need.width());
    checkWholeTexts(label);
  }

  // An ID elided to its first letters ("ID: ada_t…") names nobody.
  void checkWholeTexts(const QLabel& label) {
    const QString text = label.text();
    if (!text.contains(kEllipsis)) return;
    for (const QString& whole : context_.wholeTexts) {
      for (qsizetype kept = whole.size() - 1; kept >= 2; --kept) {
        const qsizetype at = text.indexOf(whole.left(kept) + kEllipsis);
        if (at < 0 || (at > 0 && text.at(at - 1).isLetterOrNumber())) continue;
        report(QStringLiteral("label %1 cuts %2").arg(quotedText(text), quotedText(whole)), &label);
        return;
      }
    }
  }

  // An elided text whose whole form would fit in the room the label has, or could have from the
  // spacers beside it.
  void checkNeedlessElision(const QLabel& label, int shownWidth) {
    const QString text = label.text();
    if (!text.endsWith(kEllipsis) || context_.elidedByDesign.contains(label.objectName())) return;
    const QString head = text.chopped(1);
    QStringList candidates = context_.fullTexts;
    candidates << label.toolTip() << label.accessibleName() << label.property("fullText").toString();
    const QFontMetrics metrics(label.font());
    // What the label adds around its text; a label whose minimum is narrower than its text (one
    // that elides itself) adds nothing.
    const int frame = std::max(0, shownWidth - metrics.horizontalAdvance(text));
    const int room = label.width() + slackBeside(&label);
    for (const QString& full : std::as_const(candidates)) {
      if (full.size() <= head.size() || !full.startsWith(head) || full.endsWith(kEllipsis)) continue;
      const int need = metrics.horizontalAdvance(full) + frame;
      if (need <= room) {
        report(QStringLiteral("label %1 elided though %2 fits: %3 of %4").arg(quotedText(text), quotedText(full)).arg(need).arg(room),
               &label);
        return;
      }
      // A label that wraps shows a name whole on up to three lines where its words fit its width.
      if (!label.wordWrap()) continue;
      const QRect wrapped = metrics.boundingRect(QRect(0, 0, std::max(1, room - frame), QWIDGETSIZE_MAX), Qt::TextWordWrap, full);
      const int lines = (wrapped.height() + metrics.lineSpacing() / 2) / std::max(1, metrics.lineSpacing());
      if (wrapped.width() > room - frame || lines > 3) continue;
      report(QStringLiteral("label %1 elided though %2 fits on %3 lines of %4").arg(quotedText(text), quotedText(full)).arg(lines).arg(room),
             &label);
      return;
    }
  }

  // The text's own room: the button's contents less the style's padding and the icon.
  void checkButton(QAbstractButton& button) {
    if (button.text().isEmpty()) return;
    QStyle* style = button.style();
    QRect contents = button.contentsRect();
    int iconRoom = button.icon().isNull() ? 0 : button.iconSize().width() + 4;
    if (auto* push = qobject_cast<QPushButton*>(&button)) {
      QStyleOptionButton option;
      option.initFrom(push);
      option.text = push->text();
      option.icon = push->icon();
      option.iconSize = push->iconSize();
      option.features = push->isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
      contents = style->subElementRect(QStyle::SE_PushButtonContents, &option, push);
    } else if (auto* tool = qobject_cast<QToolButton*>(&button)) {
      if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull()) return;
      if (tool->toolButtonStyle() != Qt::ToolButtonTextBesideIcon) iconRoom = 0;
      contents = tool->rect().adjusted(2, 2, -2, -2);
    } else {
      QStyleOptionButton option;
      option.initFrom(&button);
      option.text = button.text();
      contents = style->subElementRect(qobject_cast<QRadioButton*>(&button) ? QStyle::SE_RadioButtonContents
                                                                             : QStyle::SE_CheckBoxContents,
                                       &option, &button);
      iconRoom = 0;
    }
    const QFontMetrics metrics(button.font());
    const QStringList lines = QString(button.text()).remove(u'&').split(u'\n');
    int widest = 0;
    for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
    QSize need(widest + iconRoom, metrics.height() * int(lines.size()));
    // A button that wraps its text needs its longest word across and its wrapped lines down.
    if (button.inherits("pellumo::desktop::WrappingButton")) {
      widest = 0;
      for (const QString& word : QString(button.text()).remove(u'&').split(u' ', Qt::SkipEmptyParts)) {
        widest = std::max(widest, metrics.horizontalAdvance(word));
      }
      const int room = std::max(1, contents.width() - iconRoom);
      need = QSize(widest + iconRoom, metrics.boundingRect(QRect(0, 0, room, 1 << 20), Qt::TextWordWrap, button.text()).height());
    }
    // A pixel short is rounding of the style's arithmetic, not a cut letter.
    if (contents.width() < need.width() - 1 || contents.height() < need.height() - 1) {
      report(QStringLiteral("button %1 cut: %2 of %3").arg(quotedText(button.text()), sizeText(contents.size()), sizeText(need)),
             &button);
    } else if (clippedByParent(&button, root_)) {
      report(QStringLiteral("button %1 cut by its parent").arg(quotedText(button.text())) + shownPart(&button), &button);
    }
  }

  void checkField(QLineEdit& field) {
    const bool placeholder = field.text().isEmpty();
    const QString text = placeholder ? field.placeholderText() : field.text();
    if (text.isEmpty() || (!placeholder && field.echoMode() != QLineEdit::Normal)) return;
    if (!placeholder && context_.userTexts.contains(text)) return;
    const int room = fieldTextRoom(field);
    const int need = field.fontMetrics().horizontalAdvance(text);
    if (need > room) {
      report(QStringLiteral("field %1 %2 cut: %3 of %4")
                 .arg(placeholder ? QStringLiteral("placeholder") : QStringLiteral("text"), quotedText(text))
                 .arg(room)
                 .arg(need),
             &field);
    } else if (clippedByParent(&field, root_)) {
      report(QStringLiteral("field %1 cut by its parent").arg(quotedText(text)) + shownPart(&field), &field);
    }
  }

  // Every entry of a drop-down, since each may be the one it shows.
  void checkCombo(QComboBox& combo) {
    if (combo.isEditable() || context_.elidedByDesign.contains(combo.objectName())) return;
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.editable = false;
    option.frame = combo.hasFrame();
    option.currentText = combo.currentText();
    const QRect field = combo.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &combo);
    const QFontMetrics metrics(combo.font());
    constexpr int kLabelMargin = 2;  // the label is drawn one pixel in from each side of the field
    for (int i = 0; i < combo.count(); ++i) {
      const QString text = combo.itemText(i);
      int need = metrics.horizontalAdvance(text) + kLabelMargin;
      if (!combo.itemIcon(i).isNull()) need += combo.iconSize().width() + 4;
      if (need <= field.width()) continue;
      report(QStringLiteral("drop-down entry %1 cut: %2 of %3").arg(quotedText(text)).arg(field.width()).arg(need), &combo);
    }
    if (clippedByParent(&combo, root_)) report(QStringLiteral("drop-down %1 cut by its parent").arg(quotedText(combo.currentText())), &combo);
  }

  void checkTabs(QTabBar& tabs) {
    const QFontMetrics metrics(tabs.font());
    const int space = tabs.style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, &tabs);
    for (int i = 0; i < tabs.count(); ++i) {
      if (!tabs.isTabVisible(i)) continue;
      const QString text = tabs.tabText(i);
      int need = metrics.horizontalAdvance(QString(text).remove(u'&')) + space;
      if (!tabs.tabIcon(i).isNull()) need += tabs.iconSize().width() + 4;
      if (QWidget* side = tabs.tabButton(i, QTabBar::RightSide)) need += side->width();
      if (need <= tabs.tabRect(i).width()) continue;
      report(QStringLiteral("tab %1 cut: %2 of %3").arg(quotedText(text)).arg(tabs.tabRect(i).width()).arg(need), &tabs);
    }
  }

  QWidget& root_;
  const FitContext& context_;
  QStringList problems_;
  QList<const QWidget*> squeezed_;
  QList<const QWidget*> clipped_;
};

}  // namespace

int fieldTextRoom(const QLineEdit& field) {
  QStyleOptionFrame option;
  option.initFrom(&field);
  option.rect = field.rect();
  option.lineWidth =
      field.hasFrame() ? field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &field) : 0;
  const QRect contents = field.style()->subElementRect(QStyle::SE_LineEditContents, &option, &field);
  const QMargins margins = field.textMargins();
  constexpr int kInnerMargin = 2;  // QLineEdit keeps this much on each side of its text
  int room = contents.width() - margins.left() - margins.right() - 2 * kInnerMargin;
  // Leading and trailing actions (a search icon, the clear button) take their share.
  for (QAction* action : field.actions()) {
    if (!action->isVisible()) continue;
    for (QObject* user : action->associatedObjects()) {
      auto* button = qobject_cast<QWidget*>(user);
      if (button != nullptr && button->parentWidget() == &field && button->isVisible()) room -= button->width();
    }
  }
  return room;
}

QString quotedText(const QString& text) {
  QString single = text;
  single.replace(u'\n', QStringLiteral("\\n"));
  return u'"' + single + u'"';
}

QString widgetPath(const QWidget* widget) {
  QStringList parts;
  for (const QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
    QString part = QString::fromLatin1(at->metaObject()->className()).section(QStringLiteral("::"), -1);
    if (!at->objectName().isEmpty() && !at->objectName().startsWith(QLatin1String("qt_")))
      part += u'#' + at->objectName();
    parts.prepend(part);
    if (at->isWindow()) break;
  }
  return parts.join(u'/');
}

QStringList unfitTexts(QWidget& root, const FitContext& context) { return Checker(root, context).run(); }

}  // namespace pellumo::desktop::test
