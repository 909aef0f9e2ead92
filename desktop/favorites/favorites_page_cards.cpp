// The card of one row: title, sub line, thumbnail and footer, in the look of the page's setting.
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/util/format.h"
#include "desktop/favorites/favorites_page.h"
#include "desktop/favorites/message_preview.h"
#include "desktop/host/file_names.h"
#include "desktop/host/server_time.h"
#include "desktop/host/text_bounds.h"
#include "desktop/notes/note_blocks.h"
#include "desktop/notes/note_operations.h"
#include "desktop/ui/card_column.h"
#include "desktop/ui/eliding_label.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/picture_reader.h"
#include "desktop/ui/reading_direction.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {
namespace {

// A card's title wraps to two lines at most: more than the widest card shows there.
constexpr qsizetype kTitleUnits = 2 * kLineTextLimit;

// Two lines of the text as its fonts lay it out: a script drawn in a taller fallback font (Khmer,
// Thai) has taller lines than the label's own font.
int twoLinesHigh(const QString& text, const QFont& font) {
  // An empty title is measured as one space, so that there is a line to take a height from.
  QTextLayout layout(text.isEmpty() ? QStringLiteral(" ") : text, font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  // The width is far beyond any card, which keeps the text on one line and lets its tallest
  // fallback font set the height.
  line.setLineWidth(1e6);
  layout.endLayout();
  // Never lower than the label's own line spacing. With a laid-out line of 21.3 and a spacing of
  // 19 the result is ceil(42.6) + 2 = 45.
  const qreal lineHeight = std::max<qreal>(line.height(), QFontMetrics(font).lineSpacing());
  return static_cast<int>(std::ceil(lineHeight * 2)) + 2;
}

// Draws an icon in the middle of a larger transparent square. With side 56, iconSide 28 and a
// ratio of 2, the canvas is 112 device pixels wide and the icon starts at 14 logical pixels from
// each edge.
QPixmap centredIcon(int id, int side, int iconSide, const QColor& color, qreal dpr) {
  QPixmap canvas(static_cast<int>(std::lround(side * dpr)), static_cast<int>(std::lround(side * dpr)));
  // Set before the painter starts, so that all drawing below is in logical pixels. The fill is
  // needed too, since a new pixmap's content is undefined.
  canvas.setDevicePixelRatio(dpr);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  const qreal offset = (side - iconSide) / 2.0;
  painter.drawPixmap(QPointF(offset, offset), renderLineIcon(id, iconSide, color, dpr, false));
  return canvas;
}

// Draws a file's suffix on a coloured plate that takes the full height and the middle 70 percent
// of the width: at side 64 it begins at 9.6 and is 44.8 wide. The comparison with "PDF" relies on
// the caller passing the suffix in upper case.
QPixmap extensionBadge(const QString& suffix, int side, const ThemePalette& theme, qreal dpr) {
  QPixmap canvas(static_cast<int>(std::lround(side * dpr)), static_cast<int>(std::lround(side * dpr)));
  canvas.setDevicePixelRatio(dpr);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(suffix == QLatin1String("PDF") ? theme.danger : theme.brand);
  painter.drawRoundedRect(QRectF(0.15 * side, 0, 0.7 * side, side), 4, 4);
  QFont font = painter.font();
  font.setBold(true);
  font.setWeight(QFont::Bold);
  // Integer division: side 64 gives 12 pixels and side 56 gives 11, while anything below 50 uses
  // 9.
  font.setPixelSize(side < 50 ? 9 : side / 5);
  painter.setFont(font);
  painter.setPen(Qt::white);
  // Only the first four characters are drawn, to fit the plate.
  painter.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, suffix.left(4));
  return canvas;
}

QString mediaName(const FavoriteItem& item) {
  return displayFileName(item.message.value(QStringLiteral("media")).toObject().value(QStringLiteral("name")).toString());
}

}  // namespace

// A note's author is the user. For a favourite the sender's name is tried first, then the
// conversation's title. A missing sender or the id "0" skips the first step, and without resolvers
// the result is empty.
QString FavoritesPage::authorOf(const FavoriteRow& row) const {
  if (row.isNote) return myNameResolver ? myNameResolver() : QString();
  const QString sender = favoriteIdText(row.favorite.message.value(QStringLiteral("sender_id")));
  QString author;
  if (!sender.isEmpty() && sender != QLatin1String("0") && senderNameResolver)
    author = senderNameResolver(row.favorite.convId, sender);
  if (author.isEmpty() && convTitleResolver) author = convTitleResolver(row.favorite.convId);
  return author;
}

// A null result matters to createCard, which then builds the card without a picture label. Files,
// voice messages and locations are drawn right here; only pictures can arrive through later.
QPixmap FavoritesPage::cardThumbnail(const FavoriteRow& row, int side, QObject* context,
                                     std::function<void(const QPixmap&)> later) const {
  const qreal dpr = devicePixelRatioF();
  const ThemePalette theme = themeColor(darkMode());
  // A picture decoded on a worker shows the picture icon until it is ready.
  bool waiting = false;
  // Tells a picture still being decoded from one that cannot be shown, as both come back null. It
  // counts as waiting only if the caller can take a late picture and the file's header reads well.
  const auto picture = [&](const QString& path) {
    if (path.isEmpty()) return QPixmap();
    const QPixmap made = roundedSquareThumb(path, side, dpr, context, later);
    waiting = made.isNull() && context && later && PictureReader::probe(path).ok();
    return made;
  };
  if (row.isNote) {
    const QString id = firstImageFileId(notePreviewBlocks(row.note));
    if (id.isEmpty() || !mediaResolver) return QPixmap();
    const QPixmap made = picture(mediaResolver(id));
    // A note with an unreadable picture gets no thumbnail at all, while one still being decoded
    // gets the icon, which reserves the label for the picture to come.
    return waiting ? renderLineIcon(27, side, theme.textTertiary, dpr, false) : made;
  }
  const QString type = favoriteMessageType(row.favorite);
  if (type == QLatin1String("MSG_IMAGE") || type == QLatin1String("MSG_GIF") || type == QLatin1String("MSG_VIDEO")) {
    const QString id = favoriteMediaFileId(row.favorite);
    const QPixmap made = picture(!id.isEmpty() && mediaResolver ? mediaResolver(id) : QString());
    // Unlike a note, a picture or video message keeps an icon when its file is missing or
    // unreadable, so its card has a thumbnail in every case.
    if (!made.isNull()) return made;
    return renderLineIcon(type == QLatin1String("MSG_VIDEO") ? 22 : 27, side, theme.textTertiary, dpr, false);
  }
  if (type == QLatin1String("MSG_FILE")) {
    const QString name = mediaName(row.favorite);
    if (sidePanel_) {
      // Keeps the 44 to 56 proportion of the file icon: side 56 gives a width of 44, drawn 6
      // pixels in from the left.
      const int w = side * 44 / 56;
      QPixmap canvas(static_cast<int>(std::lround(side * dpr)), static_cast<int>(std::lround(side * dpr)));
      canvas.setDevicePixelRatio(dpr);
      canvas.fill(Qt::transparent);
      QPainter painter(&canvas);
      // The target rectangle is in logical pixels and the source in the icon's own device pixels,
      // so the whole icon is used whatever its ratio.
      const QPixmap icon = fileIconProvider ? fileIconProvider(name, dpr, QSize(w, side))
                                            : renderLineIcon(25, w, theme.brand, dpr, false);
      painter.drawPixmap(QRectF((side - w) / 2, 0, w, side), icon, QRectF(icon.rect()));
      return canvas;
    }
    const QString suffix = fileSuffixUpper(name);
    // Without a suffix there is nothing to write on a badge, so the plain file icon is used.
    if (suffix.isEmpty()) return renderLineIcon(25, side, theme.brand, dpr, false);
    return extensionBadge(suffix, side, theme, dpr);
  }
  if (type == QLatin1String("MSG_VOICE")) return centredIcon(45, side, side / 2, theme.brand, dpr);
  if (type == QLatin1String("MSG_LOCATION")) return centredIcon(24, side, side / 2, theme.brand, dpr);
  return QPixmap();
}

// Makes the empty widgets and layout of a card; fillCard puts the row in. Colours, margins and
// thumbnail size depend on whether the side panel exists, so a card built before the panel keeps
// the earlier look. The card belongs to parent and the labels to the card; parts.thumb stays null
// without withThumb.
FavoritesPage::CardParts FavoritesPage::buildCard(bool withThumb, QWidget* parent) {
  const bool side = sidePanel_ != nullptr;
  const ThemePalette theme = themeColor(darkMode());
  CardParts parts;
  auto* card = new QFrame(parent);
  parts.card = card;
  card->setObjectName(QStringLiteral("favCard"));
  card->setStyleSheet(QStringLiteral("QFrame#favCard { background: %1; border-radius: %2px; }")
                          .arg((side ? theme.listPaneBg : theme.bgCard).name())
                          .arg(side ? 8 : 12));

  parts.title = new QLabel(card);
  parts.title->setObjectName(QStringLiteral("favCardTitle"));
  parts.title->setTextFormat(Qt::PlainText);
  parts.title->setWordWrap(true);
  QFont titleFont = parts.title->font();
  titleFont.setPixelSize(16);
  titleFont.setWeight(QFont::Medium);
  parts.title->setFont(titleFont);
  // A first limit from the label's own font; fillCard replaces it with one measured from the
  // actual title.
  parts.title->setMaximumHeight(QFontMetrics(titleFont).lineSpacing() * 2 + 2);

  // The body's first line and the tag line end in "…" where the card is too narrow for them.
  parts.sub = new ElidingLabel(card);
  parts.sub->setObjectName(QStringLiteral("contactSub"));
  parts.sub->setMaximumHeight(parts.sub->fontMetrics().lineSpacing() + 2);

  parts.icon = new QLabel(card);

  parts.meta = new ElidingLabel(card);
  parts.meta->setObjectName(QStringLiteral("contactSub"));
  // Beside the icon that leads the footer, a Latin name in a right-to-left page too.
  alignToLeadingEdge(parts.meta);
  parts.time = new QLabel(card);
  parts.time->setObjectName(QStringLiteral("contactSub"));
  parts.time->setTextFormat(Qt::PlainText);

  auto* textColumn = new QVBoxLayout;
  textColumn->setSpacing(4);
  textColumn->addWidget(parts.title);
  textColumn->addWidget(parts.sub);
  // The stretch keeps title and sub line at the top when the thumbnail beside them is taller.
  textColumn->addStretch(1);
  auto* topRow = new QHBoxLayout;
  topRow->setSpacing(12);
  topRow->addLayout(textColumn, 1);
  if (withThumb) {
    // The same 56 and 64 appear in createCard, which renders the picture at that size. Change both
    // together, or the label will crop the picture or leave a gap around it.
    const int thumbSide = side ? 56 : 64;
    parts.thumb = new QLabel(card);
    parts.thumb->setObjectName(QStringLiteral("favCardThumb"));
    parts.thumb->setFixedSize(thumbSide, thumbSide);
    parts.thumb->setAlignment(Qt::AlignCenter);
    topRow->addWidget(parts.thumb, 0, Qt::AlignTop);
  }
  auto* footer = new QHBoxLayout;
  footer->setSpacing(4);
  footer->addWidget(parts.icon, 0);
  // The only stretching item in the footer: it takes the free width, which pushes the time to the
  // far edge.
  footer->addWidget(parts.meta, 1);
  footer->addWidget(parts.time, 0);
  auto* layout = new QVBoxLayout(card);
  if (side) layout->setContentsMargins(14, 16, 16, 16);
  else layout->setContentsMargins(16, 12, 16, 12);
  layout->setSpacing(8);
  layout->addLayout(topRow, 1);
  layout->addLayout(footer, 0);
  card->setCursor(Qt::PointingHandCursor);
  return parts;
}

// Can run repeatedly on the same card, as the hidden measuring card needs. Each property that
// depends on the row is therefore set in both directions, shown or hidden, and nothing may be left
// over from the row before.
void FavoritesPage::fillCard(const CardParts& parts, const FavoriteRow& row, bool withThumb) {
  const bool side = sidePanel_ != nullptr;
  QString title;
  QString sub;
  if (row.isNote) {
    const QJsonArray blocks = notePreviewBlocks(row.note);
    // A note without a title is named after its picture if it has one, and otherwise as untitled.
    if (!row.note.title.isEmpty()) title = row.note.title;
    else if (countImageBlocks(blocks) > 0) title = i18n_.tr(QStringLiteral("conv.preview.image"));
    else title = i18n_.tr(QStringLiteral("notes.untitled"));
    sub = blocksPreview(blocks);
  } else if (favoriteMessageType(row.favorite) == QLatin1String("MSG_FILE")) {
    title = mediaName(row.favorite);
    const qint64 size = favoriteFileSize(row.favorite);
    const QString bytes = size > 0 ? QString::fromStdString(formatBytes(static_cast<std::uint64_t>(size))) : QString();
    // A size of zero or less counts as unknown and gives no text; trimmed() then removes the space
    // left over, so "PDF " becomes "PDF".
    sub = (fileSuffixUpper(title) + QLatin1Char(' ') + bytes).trimmed();
  } else {
    // The preview serves as the title here and sub stays empty, which hides the second line below.
    title = messagePreviewText(row.favorite.message, i18n_, 80);
  }
  // Texts from outside: what the card lays out and measures is a bounded prefix.
  title = previewLine(title, kTitleUnits);
  parts.title->setText(title);
  // Must follow the title just set, since its script may need taller lines than the previous one.
  parts.title->setMaximumHeight(twoLinesHigh(title, parts.title->font()));
  parts.sub->setFullText(sub);
  parts.sub->setVisible(!sub.isEmpty());

  // The icon is the same for all notes, so it is drawn once per card and afterwards only shown or
  // hidden.
  if (row.isNote && parts.icon->pixmap().isNull())
    parts.icon->setPixmap(renderLineIcon(23, 14, themeColor(darkMode()).textTertiary, devicePixelRatioF(), false));
  parts.icon->setVisible(row.isNote);

  // The author and the tags, as many as the line can show: the author's name stays whole where
  // it fits, the tags giving way first.
  QString meta = previewLine(authorOf(row));
  // Remembers where the author's name ends, so the label knows which part to keep longest. For
  // "Ann" with the tag "work" the text is "Ann · #work" and this is 3; without an author the line
  // starts at "#work".
  const qsizetype author = meta.size();
  for (const QString& tag : row.isNote ? row.note.tags : row.favorite.tags) {
    // Tested before a tag is added, so the text may pass the limit by one tag, but a long tag list
    // does not make it grow further.
    if (meta.size() > kLineTextLimit) break;
    if (tag.isEmpty()) continue;
    if (!meta.isEmpty()) meta += QStringLiteral(" \u00B7 ");
    meta += QStringLiteral("#") + previewLine(tag);
  }
  parts.meta->setFullText(meta, author);
  parts.time->setText(favoriteTimeLabel(row.timeMs, serverNowMs(), i18n_));

  // A card built with a picture label may be filled for a row without a picture; a hidden label
  // gives its width back to the title.
  if (parts.thumb) parts.thumb->setVisible(withThumb);
  // Passing 0 lifts the minimum again when a card that had a thumbnail is filled with a row that
  // has none.
  parts.card->setMinimumHeight(side && withThumb ? 120 : 0);
}

bool FavoritesPage::hasCardThumbnail(const FavoriteRow& row, int side) const {
  // A note's picture counts when its header reads; it is decoded only for the card itself.
  if (row.isNote) {
    // The same lookup as in cardThumbnail, but ending at the header check, so no picture is
    // decoded just to learn whether there is one.
    const QString id = firstImageFileId(notePreviewBlocks(row.note));
    const QString path = !id.isEmpty() && mediaResolver ? mediaResolver(id) : QString();
    return side > 0 && !path.isEmpty() && PictureReader::probe(path).ok();
  }
  const QString type = favoriteMessageType(row.favorite);
  // Keep this list in step with cardThumbnail: these are the types for which it falls back to an
  // icon or badge, so the answer needs no look at the file.
  return type == QLatin1String("MSG_IMAGE") || type == QLatin1String("MSG_GIF") ||
         type == QLatin1String("MSG_VIDEO") || type == QLatin1String("MSG_FILE") ||
         type == QLatin1String("MSG_VOICE") || type == QLatin1String("MSG_LOCATION");
}

// The thumbnail comes first because whether it is null decides the card's layout. The caller gets
// a finished card owned by parent or by the list's viewport.
QFrame* FavoritesPage::createCard(const FavoriteRow& row, QWidget* parent) {
  const int thumbSide = sidePanel_ ? 56 : 64;
  // The card's picture label, once built, takes a picture a worker decoded.
  auto label = std::make_shared<QPointer<QLabel>>();
  // The callback is handed over before the label exists, so it holds a shared slot that is filled
  // after buildCard. The slot's QPointer turns null when the card is deleted, and a picture that
  // arrives later is dropped.
  const QPixmap thumb = cardThumbnail(row, thumbSide, this, [label](const QPixmap& ready) {
    if (*label) (*label)->setPixmap(ready);
  });
  const CardParts parts = buildCard(!thumb.isNull(), parent ? parent : cardList_->viewport());
  *label = parts.thumb;
  fillCard(parts, row, !thumb.isNull());
  if (parts.thumb) parts.thumb->setPixmap(thumb);
  return parts.card;
}

}  // namespace pellumo::desktop
