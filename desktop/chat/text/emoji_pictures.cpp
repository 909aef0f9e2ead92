/*
 * Finds emoji in a text and lets a QTextDocument show each as an inline object of fixed size. A
 * caller marks the spans that find returns with the result of format, and install must have
 * registered the handler on the document's layout before it can size or draw them. The format
 * carries size, font, shift and cache key, so layout reads only stored properties and drawing
 * renders a glyph just when the cache has no pixmap for it. One shared instance holds the font,
 * the metrics per text font and the pixmaps.
 */
#include "desktop/chat/text/emoji_pictures.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QtMath>

#include "desktop/ui/colour_emoji.h"

namespace pellumo::desktop {

namespace {

constexpr int kTextProperty = QTextFormat::UserProperty + 0x4501;
constexpr int kSizeProperty = QTextFormat::UserProperty + 0x4502;
constexpr int kFontProperty = QTextFormat::UserProperty + 0x4503;
constexpr int kShiftProperty = QTextFormat::UserProperty + 0x4504;
constexpr int kKeyProperty = QTextFormat::UserProperty + 0x4505;
// Pictures kept: far more than one screen of distinct emoji.
constexpr int kKeptPictures = 512;

// An unpaired surrogate comes back as its own unit value, so its length is 1 and loops over broken
// text still advance.
char32_t codePointAt(QStringView text, qsizetype i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    return c.unicode();
}

qsizetype codePointLength(QStringView text, qsizetype i) { return codePointAt(text, i) > 0xFFFF ? 2 : 1; }

// The zero-width joiner and the variation selectors never make a grapheme a picture by themselves.
bool joinsOnly(char32_t c) { return c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F); }

}  // namespace

EmojiPictures::EmojiPictures(QObject* parent) : QObject(parent), pictures_(kKeptPictures) {
    // Without a colour family the raw font stays invalid, and drawsCodePoint then answers false
    // for everything.
    if (!colourEmojiFamily().isEmpty()) colourFont_ = QRawFont::fromFont(QFont(colourEmojiFamily()));
}

EmojiPictures& EmojiPictures::instance() {
    // Owned by the application, so that it and the pictures it keeps go before the fonts do.
    static QPointer<EmojiPictures> kept;
    // The QPointer turns null once the application has deleted the object, so no dangling pointer
    // is returned.
    if (!kept) kept = new EmojiPictures(QCoreApplication::instance());
    return *kept;
}

void EmojiPictures::install(QTextDocument* document) {
    QAbstractTextDocumentLayout* layout = document ? document->documentLayout() : nullptr;
    if (!layout || layout->handlerForObject(kObjectType) == &instance()) return;
    layout->registerHandler(kObjectType, &instance());
}

bool EmojiPictures::drawsCodePoint(char32_t codePoint) const {
    return colourFont_.isValid() && colourFont_.supportsCharacter(uint(codePoint));
}

// One emoji code point that the font has is enough; the others in the cluster need not be covered.
bool EmojiPictures::isPicture(QStringView grapheme) const {
    for (qsizetype i = 0; i < grapheme.size(); i += codePointLength(grapheme, i)) {
        const char32_t c = codePointAt(grapheme, i);
        if (!joinsOnly(c) && isEmojiCodePoint(c) && drawsCodePoint(c)) return true;
    }
    return false;
}

QList<EmojiSpan> EmojiPictures::find(QStringView text) {
    QList<EmojiSpan> spans;
    if (colourEmojiFamily().isEmpty()) return spans;
    // Most texts hold no emoji: one look at the code points before any grapheme search.
    bool any = false;
    for (qsizetype i = 0; i < text.size() && !any; i += codePointLength(text, i)) {
        const char32_t c = codePointAt(text, i);
        any = !joinsOnly(c) && isEmojiCodePoint(c);
    }
    if (!any) return spans;
    const EmojiPictures& self = instance();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = finder.toNextBoundary();
        // The finder returns -1 when it has no further boundary; taking the rest of the text keeps
        // the loop moving forward.
        if (end <= start) end = text.size();
        if (self.isPicture(text.mid(start, end - start))) {
            for (qsizetype piece = start; piece < end;) {
                // A cluster of 70 units gives pieces of 32, 32 and 6; a cut that would split a
                // surrogate pair moves back one unit, to 31.
                qsizetype pieceEnd = std::min(end, piece + kLongestEmoji);
                if (pieceEnd < end && text.at(pieceEnd).isLowSurrogate() && text.at(pieceEnd - 1).isHighSurrogate())
                    --pieceEnd;
                spans.append({piece, pieceEnd - piece});
                piece = pieceEnd;
            }
        }
        start = end;
    }
    return spans;
}

// The reference points into cells_, where a later insertion may move it: read it before asking for
// another font.
const EmojiPictures::Cell& EmojiPictures::cellFor(const QFont& font) {
    const QString key = font.key();
    auto it = cells_.constFind(key);
    if (it != cells_.constEnd()) return *it;
    Cell cell;
    // What a run set in the colour font would take: the text's size, style and weight.
    cell.font = font;
    cell.font.setFamilies({colourEmojiFamily()});
    const QFontMetricsF emoji(cell.font);
    // The advance of this one emoji becomes the width of every picture in the font, whatever
    // sequence it shows.
    cell.width = emoji.horizontalAdvance(QStringLiteral("\U0001F600"));
    cell.ascent = emoji.ascent();
    cell.descent = emoji.descent();
    // The picture sits on the line's bottom; its baseline goes where the text's is.
    cell.shift = QFontMetricsF(font).descent() - emoji.descent();
    cell.key = cell.font.key() + u'|';
    return *cells_.insert(key, cell);
}

QTextCharFormat EmojiPictures::format(const QString& emoji, const QFont& font) {
    const Cell& cell = instance().cellFor(font);
    QTextCharFormat format;
    format.setObjectType(kObjectType);
    format.setVerticalAlignment(QTextCharFormat::AlignBottom);
    format.setProperty(kTextProperty, emoji);
    format.setProperty(kSizeProperty, QSizeF(cell.width, cell.ascent + cell.descent));
    format.setProperty(kFontProperty, cell.font);
    format.setProperty(kShiftProperty, cell.shift);
    // The key joins font and emoji; picture adds the pixel ratio, so a new text size or screen
    // scale gets its own pixmap.
    format.setProperty(kKeyProperty, QString(cell.key + emoji));
    return format;
}

qreal EmojiPictures::width(const QFont& font) { return instance().cellFor(font).width; }

int EmojiPictures::renderedCount() { return instance().rendered_; }

QSizeF EmojiPictures::intrinsicSize(QTextDocument*, int, const QTextFormat& format) {
    return format.property(kSizeProperty).toSizeF();
}

void EmojiPictures::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format) {
    const QSizeF size = format.property(kSizeProperty).toSizeF();
    // A format without the size property yields an invalid size, which counts as empty, and
    // nothing is drawn.
    if (size.isEmpty()) return;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = picture(format.stringProperty(kKeyProperty), format.stringProperty(kTextProperty),
                                   qvariant_cast<QFont>(format.property(kFontProperty)), size, ratio);
    // With a text descent of 6 and an emoji descent of 4 the shift is 2, and the picture moves up
    // by 2; a negative shift moves it down.
    const QPointF at(rect.left(), rect.top() - format.doubleProperty(kShiftProperty));
    painter->drawPixmap(QRectF(at, size), pixmap, QRectF(pixmap.rect()));
}

QPixmap EmojiPictures::picture(const QString& cellKey, const QString& emoji, const QFont& font, const QSizeF& size,
                               qreal ratio) {
    const QString key = cellKey + u'@' + QString::number(ratio);
    if (const QPixmap* kept = pictures_.object(key)) return *kept;
    const QFontMetricsF metrics(font);
    // Rounded up so that no fraction of a pixel is cut off: a width of 21 at ratio 1.25 is 26.25,
    // so 27 pixels.
    auto* pixmap = new QPixmap(qCeil(size.width() * ratio), qCeil(size.height() * ratio));
    // Set before painting, so that the painter below works in the same logical units as the size
    // and the metrics.
    pixmap->setDevicePixelRatio(ratio);
    pixmap->fill(Qt::transparent);
    // The colour font has no variation selectors: one would split the sequence into glyph runs of
    // different fonts, and a keycap or a joined emoji would fall apart.
    QString shown = emoji;
    shown.remove(QChar(0xFE0F));
    shown.remove(QChar(0xFE0E));
    // A text made up of selectors alone is drawn as it came.
    if (shown.isEmpty()) shown = emoji;
    {
        QPainter painter(pixmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setFont(font);
        // A sequence the font draws as several glyphs is scaled into the one cell.
        const qreal natural = metrics.horizontalAdvance(shown);
        if (natural > size.width() + 0.5) {
            const qreal scale = size.width() / natural;
            // Centres the shrunken glyphs vertically: 60 wide in a cell of 20 by 24 scales by 1/3,
            // leaving 16 of the height free, 8 of it above.
            painter.translate(0, size.height() * (1 - scale) / 2);
            painter.scale(scale, scale);
        }
        painter.drawText(QPointF(0, metrics.ascent()), shown);
    }
    ++rendered_;
    // Copied before the insert, as the cache then owns the pixmap and may delete it; the painter's
    // scope has ended by now, so the drawing is complete.
    const QPixmap result = *pixmap;
    pictures_.insert(key, pixmap);
    return result;
}

}  // namespace pellumo::desktop
