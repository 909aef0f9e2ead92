#include "desktop/ui/reading_direction.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>

#include "desktop/host/text_bounds.h"

namespace pellumo::desktop {
namespace {

bool rightToLeft(const QWidget* widget) { return widget != nullptr && widget->layoutDirection() == Qt::RightToLeft; }

const QString kChevronFollower = QStringLiteral("chevronFollower");

QString wayName(Chevron way) { return way == Chevron::Forward ? QStringLiteral("forward") : QStringLiteral("back"); }

void showLabelChevron(QLabel* label, Chevron way) {
  // A label lays out a text without letters left to right: the character is drawn as written.
  label->setText(chevronText(label, way));
}

void showButtonChevron(QAbstractButton* button, Chevron way) {
  const QString chevron = chevronText(button, way);
  // A styled button draws its text in the page's direction, where the bidirectional algorithm would
  // mirror a lone chevron back: a mark on each side holds it left to right. A screen reader names
  // the button by the chevron alone, without the marks.
  const QChar mark(0x200E);
  button->setText(mark + chevron + mark);
  const QString named = button->accessibleName();
  if (named.isEmpty() || named == QString(QChar(0x203A)) || named == QString(QChar(0x2039))) button->setAccessibleName(chevron);
}

// Turns the chevron when its widget changes direction: a widget moved into a page of the other
// direction, or a page turned while it is shown.
class ChevronFollower : public QObject {
 public:
  explicit ChevronFollower(QWidget* widget) : QObject(widget) {
    setObjectName(kChevronFollower);
    widget->installEventFilter(this);
  }
  ~ChevronFollower() override = default;

  // A button's text beside the chevron; none for a chevron alone.
  void follow(Chevron way, const QString& text, bool besideText) {
    way_ = way;
    text_ = text;
    besideText_ = besideText;
  }

  void show(QWidget* widget) const {
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (besideText_ && button != nullptr) {
      button->setText(textWithChevron(button, QString(text_).replace(u'&', QStringLiteral("&&")), way_));
    } else if (button != nullptr) {
      showButtonChevron(button, way_);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      showLabelChevron(label, way_);
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::LayoutDirectionChange && watched == parent()) show(static_cast<QWidget*>(watched));
    return QObject::eventFilter(watched, event);
  }

 private:
  Chevron way_ = Chevron::Forward;
  QString text_;
  bool besideText_ = false;
};

// Shows the chevron and keeps it turned with the widget.
void showFollowing(QWidget* widget, Chevron way, const QString& text = QString(), bool besideText = false) {
  widget->setProperty("chevron", wayName(way));
  auto* follower =
      dynamic_cast<ChevronFollower*>(widget->findChild<QObject*>(kChevronFollower, Qt::FindDirectChildrenOnly));
  if (follower == nullptr) follower = new ChevronFollower(widget);
  follower->follow(way, text, besideText);
  follower->show(widget);
}

}  // namespace

Qt::Alignment leadingAlignment(const QWidget* widget, Qt::Alignment vertical) {
  return Qt::AlignAbsolute | (rightToLeft(widget) ? Qt::AlignRight : Qt::AlignLeft) | (vertical & Qt::AlignVertical_Mask);
}

void alignToLeadingEdge(QLabel* label) {
  if (label == nullptr) return;
  label->setAlignment(leadingAlignment(label, label->alignment()));
}

void setLeadingMargins(QLayout* layout, const QWidget* owner, int leading, int top, int trailing, int bottom) {
  if (layout == nullptr) return;
  if (rightToLeft(owner)) {
    layout->setContentsMargins(trailing, top, leading, bottom);
  } else {
    layout->setContentsMargins(leading, top, trailing, bottom);
  }
}

void setLeadingContentsMargins(QWidget* widget, int leading, int top, int trailing, int bottom) {
  if (widget == nullptr) return;
  if (rightToLeft(widget)) {
    widget->setContentsMargins(trailing, top, leading, bottom);
  } else {
    widget->setContentsMargins(leading, top, trailing, bottom);
  }
}

QString leftToRightRun(const QString& text) {
  if (text.isEmpty()) return text;
  // Left-to-right isolate ... pop directional isolate.
  return QChar(0x2066) + text + QChar(0x2069);
}

QString chevronText(const QWidget* widget, Chevron way) {
  const bool pointsRight = (way == Chevron::Forward) != rightToLeft(widget);
  return QString(QChar(pointsRight ? 0x203A : 0x2039));
}

void setChevronText(QLabel* label, Chevron way) {
  if (label != nullptr) showFollowing(label, way);
}

void setChevronText(QAbstractButton* button, Chevron way) {
  if (button != nullptr) showFollowing(button, way);
}

QString textWithChevron(const QWidget* widget, const QString& text, Chevron way) {
  // The text isolated, so that neither its own direction nor an unclosed mark in it moves the
  // chevron; the chevron isolated left to right, so that it keeps the shape chosen for the page;
  // the whole run in the page's direction, wherever the paragraph's direction comes from.
  const QString chevron = leftToRightRun(chevronText(widget, way));
  if (text.isEmpty()) return chevron;
  const QString isolated = QChar(0x2068) + text + QChar(0x2069);
  const QString run = way == Chevron::Forward ? isolated + QStringLiteral("  ") + chevron : chevron + u' ' + isolated;
  return QChar(rightToLeft(widget) ? 0x2067 : 0x2066) + run + QChar(0x2069);
}

void setTextWithChevron(QAbstractButton* button, const QString& text, Chevron way) {
  if (button == nullptr) return;
  showFollowing(button, way, text, true);
  button->setAccessibleName(text);
}

Qt::LayoutDirection ownDirection(const QString& text, Qt::LayoutDirection fallback) {
  // What an isolate holds (a name set into a sentence) does not decide, as in the bidirectional
  // algorithm: the sentence's own words do.
  int isolated = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t code = text.at(i).unicode();
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
      ++i;
    }
    const QChar::Direction direction = QChar::direction(code);
    if (direction == QChar::DirLRI || direction == QChar::DirRLI || direction == QChar::DirFSI) {
      ++isolated;
      continue;
    }
    if (direction == QChar::DirPDI) {
      isolated = std::max(0, isolated - 1);
      continue;
    }
    if (isolated > 0) continue;
    if (direction == QChar::DirL) return Qt::LeftToRight;
    if (direction == QChar::DirR || direction == QChar::DirAL) return Qt::RightToLeft;
  }
  return fallback;
}

int ownDirectionFlag(const QString& text, Qt::LayoutDirection fallback) {
  return ownDirection(text, fallback) == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
}

QString ownDirectionRun(const QString& text) {
  if (text.isEmpty()) return text;
  // First strong isolate ... pop directional isolate.
  return QChar(0x2068) + text + QChar(0x2069);
}

void followParagraphDirections(QTextDocument* document, Qt::LayoutDirection fallback) {
  if (document == nullptr) return;
  QTextOption option = document->defaultTextOption();
  option.setTextDirection(fallback);
  option.setAlignment(Qt::AlignLeading);
  document->setDefaultTextOption(option);
  // Set on the blocks without an undo step: the direction is how the text shows, not an edit.
  const bool undo = document->isUndoRedoEnabled();
  document->setUndoRedoEnabled(false);
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    const Qt::LayoutDirection wanted = ownDirection(block.text(), fallback);
    if (block.blockFormat().layoutDirection() == wanted) continue;
    QTextBlockFormat format;
    format.setLayoutDirection(wanted);
    QTextCursor(block).mergeBlockFormat(format);
  }
  document->setUndoRedoEnabled(undo);
}

void drawOwnDirectionLine(QPainter* painter, const QRect& rect, Qt::Alignment alignment, const QString& text) {
  if (painter == nullptr || text.isEmpty()) return;
  const QString shown = elidedPreview(QFontMetrics(painter->font()), text, rect.width());
  const Qt::LayoutDirection page = painter->layoutDirection();
  const int placed = int(QStyle::visualAlignment(page, alignment)) | Qt::AlignAbsolute;
  painter->drawText(rect, placed | Qt::TextSingleLine | ownDirectionFlag(shown, page), shown);
}

}  // namespace pellumo::desktop
