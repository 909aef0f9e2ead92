// Emoji laid out as small pictures in the text documents of message labels.
#pragma once

#include <QCache>
#include <QFont>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QRawFont>
#include <QStringView>
#include <QTextCharFormat>
#include <QTextObjectInterface>

class QTextDocument;

namespace pellumo::desktop {

// One emoji of a text: the units [start, start + length).
struct EmojiSpan {
    qsizetype start = 0;
    qsizetype length = 0;
};

// Qt decodes a colour bitmap font's glyph from its PNG again on every layout, tens of
// microseconds each: a run of emoji in that font costs seconds for every width a layout asks.
// Laid out as inline objects of a fixed size, an emoji costs what a letter costs; each is drawn
// from the colour font once per size and kept.
class EmojiPictures : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    static constexpr int kObjectType = QTextFormat::UserObject + 17;
    // The longest emoji sequence drawn as one picture; longer clusters are cut into pieces.
    static constexpr qsizetype kLongestEmoji = 32;

    // Lets the document lay out and draw pictures (again after its layout was replaced).
    static void install(QTextDocument* document);
    // The emoji of the text that the colour emoji font draws, each a whole grapheme (or a piece of
    // an overlong one), in order; empty without that font.
    [[nodiscard]] static QList<EmojiSpan> find(QStringView text);
    // The character format of one picture of `emoji` among text in `font`.
    [[nodiscard]] static QTextCharFormat format(const QString& emoji, const QFont& font);
    // The advance of one picture among text in `font`.
    [[nodiscard]] static qreal width(const QFont& font);
    // Pictures drawn from the font so far (a measure for tests).
    [[nodiscard]] static int renderedCount();

    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
                    const QTextFormat& format) override;

private:
    struct Cell {
        QFont font;  // the colour emoji font at the text's size
        qreal width = 0;
        qreal ascent = 0;
        qreal descent = 0;
        qreal shift = 0;  // how far above the line's bottom the picture's bottom sits
        QString key;      // names the font and size among the kept pictures
    };

    explicit EmojiPictures(QObject* parent);
    static EmojiPictures& instance();
    const Cell& cellFor(const QFont& font);
    [[nodiscard]] bool drawsCodePoint(char32_t codePoint) const;
    [[nodiscard]] bool isPicture(QStringView grapheme) const;
    QPixmap picture(const QString& cellKey, const QString& emoji, const QFont& font, const QSizeF& size, qreal ratio);

    QRawFont colourFont_;
    QHash<QString, Cell> cells_;
    QCache<QString, QPixmap> pictures_;
    int rendered_ = 0;
};

}  // namespace pellumo::desktop
