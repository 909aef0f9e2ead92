// The label that shows the text of one message bubble.
#pragma once

#include <QFont>
#include <QLabel>
#include <QList>
#include <QMargins>
#include <QSizePolicy>
#include <QPointer>
#include <QString>
#include <QTextDocument>

#include "desktop/chat/text/emoji_pictures.h"
#include "desktop/chat/text/text_links.h"

namespace pellumo::desktop {

// Keeps the text exactly as given (the source text) and shows a display form: invisible break
// points in long unbroken runs, coloured links, emoji as pictures, or one elided line. Selections
// are made in display positions; copying always yields source text.
//
// A text can be any length a sender or the service chooses: the label lays out at most its first
// kShownTextLimit units (one line: kLineTextLimit) in at most kShownLines lines with at most
// kShownPictures emoji, cut between graphemes, and ends a longer one with "…" and, in a message
// text, a "Show more" link that asks for a reader of the whole text.
class MessageTextLabel : public QLabel {
    Q_OBJECT

public:
    static constexpr qsizetype kShownTextLimit = 4096;
    static constexpr qsizetype kShownPictures = 512;
    static constexpr qsizetype kShownLines = 100;

    explicit MessageTextLabel(QWidget* parent = nullptr);

    // Never called with linkify and singleLine both true.
    void setContent(const QString& text, bool linkify, bool singleLine);
    // The link text under a clipped message text; set before the content.
    void setShowMoreText(const QString& text);
    [[nodiscard]] const QString& sourceText() const { return sourceText_; }
    [[nodiscard]] const QString& displayText() const { return displayText_; }
    // Whether only a prefix of the source text is shown, and how many of its units.
    [[nodiscard]] bool isClipped() const { return shownLength_ < sourceText_.size(); }
    [[nodiscard]] qsizetype shownLength() const { return shownLength_; }
    [[nodiscard]] const QList<EmojiSpan>& pictures() const { return pictures_; }
    // Whether a link target is the label's own "Show more" link rather than one of the text.
    [[nodiscard]] static bool isShowMoreLink(const QString& url);
    // Text layouts made to answer size questions (a measure for tests).
    [[nodiscard]] int measuringLayouts() const { return measuringLayouts_; }
    [[nodiscard]] bool isLinkified() const { return linkify_; }
    [[nodiscard]] bool isSingleLine() const { return singleLine_; }
    [[nodiscard]] const QList<TextLink>& links() const { return links_; }
    [[nodiscard]] const QString& linkColorName() const { return linkColorName_; }

    void selectAll();
    // Puts the selected source text on the clipboard; false when nothing is selected.
    bool copySelection();
    [[nodiscard]] QString selectedSourceText() const;
    [[nodiscard]] int displayToSource(int position) const;
    [[nodiscard]] int sourceToDisplay(int index) const;
    void setSourceSelection(int start, int length);
    void clearSelection();

    // Keeps one label with a selection: clears the previous holder's selection when it is another label.
    static void setSelectionOwner(QPointer<MessageTextLabel>& holder, MessageTextLabel* label);
    // The paragraph (start, length) around a source index, without a trailing carriage return.
    [[nodiscard]] static QPair<int, int> paragraphAt(const QString& text, int index);

    [[nodiscard]] QSize sizeHint() const override;
    // The width of sizeHint() without laying the text out for its height.
    [[nodiscard]] int sizeHintWidth() const;
    // Layouts ask for the height at the same few widths again and again; each answer is kept until
    // anything that changes the text's layout changes.
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

signals:
    void blankDoubleClicked();
    void selectionStarted(MessageTextLabel* label);
    // The "Show more" link under a clipped text was clicked.
    void showMoreRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildDisplayText();
    void buildRichText();
    // The rich text of the display positions [0, end), followed by `tail` (rich text already).
    [[nodiscard]] QString richText(int end, const QString& tail) const;
    // Has QLabel fill its document from the rich text just set, and sets the pictures' formats.
    void fillDocument();
    // Sets the pictures' formats in the label's document (again after the font changed).
    void applyPictures();
    [[nodiscard]] const QTextDocument* richDocument() const;
    void applyElision();
    // The advance of the display positions [from, to) with their pictures.
    [[nodiscard]] qreal displayAdvance(int from, int to) const;
    [[nodiscard]] bool showsRichText() const;
    [[nodiscard]] bool hasShowMore() const { return displayText_.size() > clipDisplay_ + 1; }
    [[nodiscard]] QString currentLinkColor() const;
    // Whether sizes come from a shared measuring document instead of the label's own.
    [[nodiscard]] bool measuresWithRuler() const;
    [[nodiscard]] int rulerHeight(int width) const;
    // Drops the kept sizes when the text, font, format or geometry they were measured with changed.
    void checkSizeCache() const;
    void dropSizeCache() const;

    bool singleLine_ = false;
    QString sourceText_;
    qsizetype shownLength_ = 0;
    QString displayText_;
    QList<int> displayToSourceMap_;
    QList<int> sourceToDisplayMap_;
    // Display positions that hold no source character: break points and what follows a clipped text.
    QList<bool> inserted_;
    QList<EmojiSpan> pictures_;
    QList<int> pictureDisplay_;
    // Where what follows a clipped text starts in the display text.
    int clipDisplay_ = 0;
    // Where the rich text shown ends in the display text (before the elision of one line).
    int pictureEnd_ = 0;
    QList<TextLink> links_;
    bool linkify_ = false;
    QString linkColorName_;
    QString showMoreText_;
    // The document QLabel filled from the rich text it was given last by this label.
    QPointer<QTextDocument> document_;
    QString documentText_;
    quint64 generation_ = 0;
    mutable int measuringLayouts_ = 0;

    // What the kept sizes were measured with.
    struct SizeKey {
        quint64 generation = 0;
        QString text;
        QFont font;
        QMargins contents;
        int format = -1;
        int alignment = 0;
        int margin = 0;
        int indent = 0;
        int frameWidth = 0;
        bool wordWrap = false;
        bool singleLine = false;
        bool linkify = false;
    };
    static constexpr int kKeptWidths = 16;
    mutable SizeKey sizeKey_;
    mutable int keptWidths_[kKeptWidths] = {};
    mutable int keptHeights_[kKeptWidths] = {};
    mutable int keptCount_ = 0;
    mutable int keptNext_ = 0;
    mutable int hintWidth_ = -1;
    mutable int hintCap_ = -1;
    mutable QSize minHint_;
    mutable QSizePolicy minHintPolicy_;
};

}  // namespace pellumo::desktop
