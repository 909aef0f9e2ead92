// Row painting of the conversation list: the row widgets, the send-state mark, the selected
// property, the painting roles and the texts around a row.
#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>

#include "desktop/directory/avatar_binding.h"
#include "desktop/host/text_bounds.h"
#include "desktop/main/list/conversation_list.h"
#include "desktop/ui/colour_emoji.h"
#include "desktop/ui/eliding_label.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"

namespace pellumo::desktop {
namespace {

// Builds the widgets shown over the conversation list's items and keeps their look in step with
// the selection. A row is laid out by arithmetic: buildRow starts from the list's width, subtracts
// what each mark takes, and uses the rest to decide whether the time shows and where the preview
// is cut. Size hints and palette colours come from the style sheet, so labels are polished before
// they are measured or used as a colour source. State reaches the style sheet through the dynamic
// properties "pinned", "selected" and "state". When the selection changes later,
// syncSelectedProperty polishes the children again and redraws the send-state mark, whose colour
// is fixed in its pixmap.
constexpr int kLockIcon = 1;
constexpr int kArchiveIcon = 3;
constexpr int kMutedIcon = 0;
constexpr int kSendingIcon = 20;
// The room a lock or channel mark takes from the title: the 14 px icon plus the 4 px spacing of
// the top line.
constexpr int kMarkWidth = 18;

// Titles, previews and drafts are other people's text: never read as markup.
QLabel* makeLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  // Object names are also lookup keys: syncSelectedProperty finds the send-state label by
  // "convSendState".
  label->setObjectName(QLatin1String(name));
  label->setTextFormat(Qt::PlainText);
  return label;
}

// Rows are made inside the viewport, so the first polish already sees every ancestor the style
// sheet selects on.
void polish(QWidget* widget) { widget->ensurePolished(); }

int roundHalfAway(double value) { return static_cast<int>(value < 0 ? value - 0.5 : value + 0.5); }

// simplified() trims the ends and folds each run of whitespace, so "a", two line breaks and "b"
// become "a b"; singleLineText would leave two spaces there.
QString collapsedDraft(const QString& draft) { return clippedText(draft, kLineTextLimit).simplified(); }

bool isChannel(const QString& id) { return id.startsWith(QLatin1String("c_")); }

}  // namespace

// 99 stays "99" and 100 becomes "99+". Zero would give "0", so buildRow calls this only for a
// non-zero count.
QString badgeText(quint64 count) {
  if (count <= 99) return QString::number(count);
  return QStringLiteral("%1+").arg(99);
}

// A muted row shows a dot without a number, so its count goes in front of the preview instead. The
// count is not capped as in badgeText: 150 reads 150. Chinese text runs on without a space; other
// languages get one.
QString mutedCountPrefix(const I18n& i18n, bool muted, quint64 unread) {
  if (!muted || unread == 0) return {};
  const QString text = i18n.tr(QStringLiteral("notify.count_prefix"), {{QStringLiteral("count"), QString::number(unread)}});
  if (i18n.language.startsWith(QLatin1String("zh"))) return text;
  return text + u' ';
}

QString singleLineText(const QString& text) {
  // The pair \r\n is tried before the single characters, so a two-character line break becomes one
  // space, not two. Being static, the expression is compiled once rather than for each row.
  static const QRegularExpression breaks(QStringLiteral("\\r\\n|[\\r\\n\\x{2028}\\x{2029}\\v\\f\\x{85}]"));
  QString line = clippedText(text, kLineTextLimit);
  return line.replace(breaks, QStringLiteral(" "));
}

// Each toggle offers the opposite of the item's present state: the entry holds the label key, the
// field or action, and the value to apply. A pinned item yields the unpin label with "pinned" and
// false.
QList<ConversationMenuEntry> conversationMenuEntries(const ConversationItem& item) {
  QList<ConversationMenuEntry> entries;
  entries.append(item.pinned ? ConversationMenuEntry{QStringLiteral("conv.menu.unpin"), QStringLiteral("pinned"), false}
                             : ConversationMenuEntry{QStringLiteral("conv.menu.pin"), QStringLiteral("pinned"), true});
  // Either an unread count or a manual mark counts as unread here, so a row with zero unread
  // messages that was marked by hand still offers to mark it read. The two cases name different
  // actions, both with the value true.
  entries.append(item.unread != 0 || item.marked_unread
                     ? ConversationMenuEntry{QStringLiteral("conv.menu.mark_read"), QStringLiteral("mark_read"), true}
                     : ConversationMenuEntry{QStringLiteral("conv.menu.mark_unread"), QStringLiteral("marked_unread"), true});
  entries.append(item.muted ? ConversationMenuEntry{QStringLiteral("conv.menu.unmute"), QStringLiteral("muted"), false}
                            : ConversationMenuEntry{QStringLiteral("conv.menu.mute"), QStringLiteral("muted"), true});
  entries.append({QStringLiteral("conv.menu.open_window"), QStringLiteral("open_window"), true});
  entries.append(item.archived ? ConversationMenuEntry{QStringLiteral("conv.menu.unarchive"), QStringLiteral("archived"), false}
                               : ConversationMenuEntry{QStringLiteral("conv.menu.archive"), QStringLiteral("archived"), true});
  entries.append(item.locked ? ConversationMenuEntry{QStringLiteral("conv.menu.chat_unlock"), QStringLiteral("chat_lock"), false}
                             : ConversationMenuEntry{QStringLiteral("conv.menu.chat_lock"), QStringLiteral("chat_lock"), true});
  entries.append({QStringLiteral("conv.menu.hide"), QStringLiteral("hidden"), true});
  entries.append({QStringLiteral("conv.menu.delete"), QStringLiteral("delete"), true});
  return entries;
}

// Draws from the label's "state" property and palette, so both must be settled first: set the
// property, polish the label, then call this. The result is a fixed pixmap that does not follow
// later palette changes.
void renderSendStateMark(QLabel* label) {
  if (label == nullptr) return;
  const QString state = label->property("state").toString();
  const QColor color = label->palette().color(QPalette::Current, QPalette::WindowText);
  const qreal r = label->devicePixelRatioF();
  if (state == QLatin1String("sending")) {
    label->setPixmap(renderLineIcon(kSendingIcon, 12, color, r, false));
    return;
  }
  // Every state other than "sending" and "failed", an unset one included, leaves the label empty.
  if (state != QLatin1String("failed")) {
    label->clear();
    return;
  }
  // The pixmap is made in device pixels, while its ratio lets the drawing below keep to a 12 by 12
  // square. At a ratio of 1.5 it is 18 pixels wide.
  const int side = roundHalfAway(12 * r);
  QPixmap pixmap(side, side);
  pixmap.setDevicePixelRatio(r);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawEllipse(QRectF(0, 0, 12, 12));
  // The exclamation mark: a short stroke and, below it, a point that the round cap turns into a
  // dot as wide as the pen.
  painter.setPen(QPen(QBrush(Qt::white), 1.68, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawLine(QPointF(6, 3), QPointF(6, 6.96));
  painter.drawPoint(QPointF(6, 9.12));
  painter.end();
  label->setPixmap(pixmap);
}

// Makes the whole row in one pass, with the viewport as parent. The order matters: text, icons and
// properties are set before a label is measured, and the top and bottom lines each have their own
// width budget, t and p, both starting from w.
QWidget* ConversationList::buildRow(const ConversationItem& item) {
  const bool small = compact_;
  auto* row = new QWidget(viewport());
  row->setObjectName(QStringLiteral("convRow"));
  row->setProperty("pinned", item.pinned);
  // Known before the labels are polished, so a selected row is drawn right at once.
  const int current = currentRow();
  // The item's own index is not passed in, so the current row is compared by id. A row that is
  // selected without being current starts as false here, and syncSelectedProperty corrects it once
  // it is among the built rows.
  row->setProperty("selected", current >= 0 && isRowSelected(current) && rowId(current) == item.id);
  // Mouse events pass through the row and its children to the list underneath, which handles
  // clicks and selection.
  row->setAttribute(Qt::WA_TransparentForMouseEvents, true);

  auto* box = new QWidget(row);
  // The box is 8 px wider than the avatar and leaves 8 px above and below it, 36 + 8 = 44 and 8 +
  // 36 + 8 = 52, so that the badge can overhang the corner without being clipped.
  box->setFixedSize(small ? QSize(38, 46) : QSize(44, 52));
  auto* avatar = makeLabel(box, "convAvatar");
  const int avatarSide = small ? 30 : 36;
  avatar->setFixedSize(avatarSide, avatarSide);
  avatar->setAlignment(Qt::AlignCenter);
  avatar->move(0, 8);
  bindAvatar(avatar, item.id, item.title, 6);
  const bool channel = isChannel(item.id);
  setChannelBadge(avatar, channel);

  // The room for the text column, taken from the list because the row has no geometry yet. 70 and
  // 64 are the avatar box's 44 or 38 plus the same 26 px. A list narrower than that gives 0, not a
  // negative width.
  const int w = std::max(0, width() - 2 * frameWidth() - (small ? 64 : 70));

  auto* time = makeLabel(row, "convTime");
  time->setText(item.time_text);
  polish(time);
  // The title ends in "…" where the room its row leaves it is too narrow.
  auto* title = new ElidingLabel(row);
  title->setObjectName(QStringLiteral("convTitle"));
  polish(title);

  int t = w;
  // Measured after polish(time), since the style sheet's font decides the width; the 8 px keep the
  // time apart from the title.
  const int timeRoom = time->sizeHint().width() + 8;
  if (!item.time_text.isEmpty()) t -= timeRoom;
  time->setVisible(!item.time_text.isEmpty());

  auto* lock = makeLabel(row, "convLock");
  lock->setVisible(item.locked);
  if (item.locked) {
    // The lock borrows the time label's colour, which is why the time must be polished by now.
    const QColor color = time->palette().color(QPalette::Current, QPalette::WindowText);
    lock->setPixmap(renderLineIcon(kLockIcon, 14, color, lock->devicePixelRatioF(), false));
    t -= kMarkWidth;
  }
  auto* channelMark = makeLabel(row, "convChannelMark");
  channelMark->setVisible(channel);
  if (channel) {
    channelMark->setPixmap(channelBadgePixmap(14, channelMark->devicePixelRatioF(), false));
    t -= kMarkWidth;
  }

  const QFontMetrics titleMetrics(title->font());
  // The least title worth showing: three wide characters and an ellipsis, or the whole title if
  // that is shorter. With w at 90 and timeRoom at 48, t is 42; against a sample of 56 the time
  // gives way to the title.
  const int sample = std::min(titleMetrics.horizontalAdvance(QStringLiteral("一二三…")),
                              titleMetrics.horizontalAdvance(item.title));
  if (t < sample && !item.time_text.isEmpty()) {
    time->setVisible(false);
    t += timeRoom;
  }
  title->setFullText(item.title);

  auto* mention = makeLabel(row, "convMention");
  // A draft takes precedence over a mention: the one label shows either, and the send state below
  // is hidden as well while a draft exists.
  if (!item.draft.isEmpty()) {
    if (i18n_ != nullptr) mention->setText(i18n_->tr(QStringLiteral("conv.draft")));
  } else if (item.mentioned && i18n_ != nullptr) {
    mention->setText(i18n_->tr(QStringLiteral("conv.mentioned")));
  }
  const bool mentionShown = !item.draft.isEmpty() || item.mentioned;
  mention->setVisible(mentionShown);

  auto* sendState = makeLabel(row, "convSendState");
  const char* state = item.send_state == 2 ? "failed" : item.send_state == 0 ? "sending" : "sent";
  // Set before polish, so that style rules selecting on the state already decide the colour
  // renderSendStateMark reads.
  sendState->setProperty("state", QLatin1String(state));
  const bool stateShown = item.draft.isEmpty() && (item.send_state == 0 || item.send_state == 2);
  sendState->setVisible(stateShown);
  polish(sendState);
  if (stateShown) {
    renderSendStateMark(sendState);
    if (i18n_ != nullptr) {
      const QString tip = i18n_->tr(item.send_state == 2 ? QStringLiteral("conv.preview.failed")
                                                         : QStringLiteral("conv.preview.sending"));
      sendState->setAccessibleName(tip);
      sendState->setToolTip(tip);
    }
  }

  // A number appears only for unread messages in a chat that is not muted. A muted chat with
  // unread messages, or a chat marked unread by hand, gets the plain dot.
  const bool count = !item.muted && item.unread != 0;
  auto* mark = makeLabel(box, count ? "convBadge" : "convDot");
  if (count) mark->setText(badgeText(item.unread));
  mark->setAlignment(Qt::AlignCenter);
  mark->setVisible(item.unread != 0 || item.marked_unread);
  polish(mark);
  if (count) {
    // Margins and minimum size come before the resize, so a single digit still gives a badge at
    // least 16 px wide. Its right edge then meets the box's: a 22 px badge in the 44 px box starts
    // at x = 22.
    mark->setContentsMargins(0, 0, 0, 2);
    mark->setFixedHeight(16);
    mark->setMinimumWidth(16);
    mark->resize(mark->sizeHint());
    mark->move((small ? 38 : 44) - mark->width(), (16 - mark->height()) / 2);
  } else {
    // The dot is centred on the avatar's top right corner. An 8 px dot by a 36 px avatar gets x =
    // 36 + 4 - 8 = 32 and y = 4, so its centre is at 36, 8.
    mark->resize(mark->sizeHint());
    const int corner = small ? 30 : 36;
    mark->move(corner + mark->width() / 2 - mark->width(), (16 - mark->height()) / 2);
  }
  mark->raise();
  // Children placed by hand are not mirrored by the layout: in right-to-left rows the avatar sits
  // on the outer side of its box and the badge on its inner corner, as in left-to-right rows.
  if (layoutDirection() == Qt::RightToLeft) {
    // Needs the final sizes and positions from above. In a 44 px box the 36 px avatar moves from x
    // = 0 to 8, and a 22 px badge from 22 to 0.
    for (QWidget* child : {static_cast<QWidget*>(avatar), static_cast<QWidget*>(mark)})
      child->move(box->width() - child->x() - child->width(), child->y());
  }

  auto* muted = makeLabel(row, "convMuted");
  muted->setVisible(item.muted);
  polish(muted);
  if (item.muted) setLabelLineIcon(muted, kMutedIcon, 14, muted);

  int p = w;
  // The icon is already set, so the size hint includes it; the 4 is the spacing of the bottom
  // line.
  if (item.muted) p -= muted->sizeHint().width() + 4;
  if (mentionShown) {
    polish(mention);
    p -= mention->sizeHint().width() + 4;
  }
  // The 12 px mark plus 4 px spacing.
  if (stateShown) p -= 16;

  QString previewText;
  if (!item.draft.isEmpty()) {
    previewText = collapsedDraft(item.draft);
  } else {
    // The muted count is put in front before the text is cut to width, so it is included in the
    // measurement and is the last thing an ellipsis would reach. Drafts do not get it.
    previewText = singleLineText(item.preview);
    if (i18n_ != nullptr) previewText.prepend(mutedCountPrefix(*i18n_, item.muted, item.unread));
  }
  auto* preview = makeLabel(row, "convPreview");
  polish(preview);
  // The cut is made on plain text with the polished font, before any conversion to rich text;
  // cutting afterwards could break the markup.
  const QString shownPreview = QFontMetrics(preview->font()).elidedText(previewText, Qt::ElideRight, std::max(0, p));
  // Emoji in the colour emoji font; the text stays the user's, escaped.
  if (wantsColourEmoji(shownPreview)) {
    preview->setTextFormat(Qt::RichText);
    preview->setText(colourEmojiRichText(shownPreview));
  } else {
    preview->setTextFormat(Qt::PlainText);
    preview->setText(shownPreview);
  }

  // The inner layouts are made without a parent; addLayout hands them to the column, and the
  // column to the row's layout.
  auto* top = new QHBoxLayout;
  top->setSpacing(4);
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(channelMark);
  top->addWidget(title);
  top->addWidget(lock);
  top->addStretch();
  top->addWidget(time);
  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(4);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->addWidget(sendState);
  bottom->addWidget(mention);
  bottom->addWidget(preview, 1);
  bottom->addWidget(muted);

  auto* column = new QVBoxLayout;
  if (small) {
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(2);
    column->addLayout(top);
    column->addLayout(bottom);
  } else {
    const int titleHeight = title->sizeHint().height();
    const int previewHeight = preview->sizeHint().height();
    // Fixed heights make the margin and gap computed below hold exactly.
    title->setFixedHeight(titleHeight);
    preview->setFixedHeight(previewHeight);
    // The vertical centre of the title line, 2 px higher when a second line follows.
    const double c = (!previewText.isEmpty() || mentionShown) ? 22.75 : 24.75;
    const int topMargin = std::max(0, roundHalfAway(c - titleHeight / 2.0));
    // The preview is centred on y = 43 whatever rounding the title took. With a title 20 px high
    // and a preview 18 px high, the top margin is 13, the preview starts at 34 and the gap is 34 -
    // 13 - 20 = 1. Tall fonts stop at a gap of 0 rather than overlapping.
    const int gap = std::max(0, roundHalfAway(43 - previewHeight / 2.0) - topMargin - titleHeight);
    column->setContentsMargins(0, topMargin, 0, 0);
    column->setSpacing(0);
    column->addLayout(top);
    column->addSpacing(gap);
    column->addLayout(bottom);
    // Takes up the leftover height, which would otherwise be spread out and move both lines.
    column->addStretch();
  }
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(box);
  layout->addLayout(column, 1);
  return row;
}

// The archive entry shares the "convRow" and "convTitle" names with ordinary rows. The badge text
// arrives ready made; an empty one creates no badge label at all.
QWidget* ConversationList::buildArchiveRow(const QString& title, const QString& badge) {
  auto* row = new QWidget(viewport());
  row->setObjectName(QStringLiteral("convRow"));
  row->setProperty("selected", false);
  row->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  auto* icon = makeLabel(row, "convArchiveIcon");
  const int side = compact_ ? 30 : 36;
  icon->setFixedSize(side, side);
  icon->setAlignment(Qt::AlignCenter);
  // The icon takes its colour from this label's palette, so the style sheet must have been applied
  // first.
  polish(icon);
  icon->setPixmap(renderLineIcon(kArchiveIcon, 28, icon->palette().color(QPalette::Current, QPalette::WindowText),
                                 icon->devicePixelRatioF(), false));
  auto* label = new ElidingLabel(row);
  label->setObjectName(QStringLiteral("convTitle"));
  label->setFullText(title);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(icon);
  layout->addWidget(label, 1);
  if (!badge.isEmpty()) {
    auto* mark = makeLabel(row, "convBadge");
    mark->setText(badge);
    mark->setAlignment(Qt::AlignCenter);
    mark->setFixedHeight(16);
    mark->setMinimumWidth(16);
    layout->addWidget(mark);
  }
  return row;
}

void ConversationList::syncSelectedProperty() {
  for (const int r : std::as_const(built_)) {
    QWidget* widget = indexWidget(model()->index(r, 0));
    if (widget == nullptr) continue;
    const bool selected = isRowSelected(r);
    // A property that was never set also reads as false, so validity is checked too; otherwise an
    // unselected row would be skipped without ever getting the property. Unchanged rows are left
    // alone because polishing is costly.
    if (widget->property("selected").toBool() == selected && widget->property("selected").isValid()) continue;
    widget->setProperty("selected", selected);
    const QList<QWidget*> children = widget->findChildren<QWidget*>();
    for (QWidget* child : children) {
      // Qt does not re-evaluate style sheet rules when a dynamic property changes, so each
      // descendant is taken out of the style and put back.
      style()->unpolish(child);
      style()->polish(child);
    }
    // After the polish, because the mark's pixmap must be redrawn in the new colour. isVisibleTo
    // asks whether the label would show inside its row, which also holds while the row itself is
    // hidden.
    auto* mark = widget->findChild<QLabel*>(QStringLiteral("convSendState"));
    if (mark != nullptr && mark->isVisibleTo(widget)) renderSendStateMark(mark);
  }
}

}  // namespace pellumo::desktop
