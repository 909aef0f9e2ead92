#include "desktop/chat/text/message_text_label.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

#include "desktop/ui/colour_emoji.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {

namespace {

constexpr QChar kZeroWidthSpace(0x200B);
constexpr int kMaxWidth = 16777215;
// Runs of 30 or more breakable-free characters get break points.
constexpr int kLongRun = 29;

bool extendsRun(QChar c) {
    if (c.unicode() >= 0x0590) return false;
    if (c.isSpace()) return false;
    const QChar::Category cat = c.category();
    return cat != QChar::Mark_NonSpacing && cat != QChar::Mark_SpacingCombining && cat != QChar::Mark_Enclosing;
}

void appendEscaped(QString& out, QChar c) {
    switch (c.unicode()) {
        case '\n': out += QStringLiteral("<br>"); break;
        case '\r': out += QStringLiteral("&#8203;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        default: out += c;
    }
}

QString escaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) appendEscaped(out, c);
    return out;
}

// One document, set up as a label sets up its own, that lays plain text out for measuring. A
// label measures in its own document, setting its width and back again: two full layouts for
// every size asked, nine for a minimum size. Owned by the application, so that it and the font
// it keeps go before the fonts do.
struct Ruler : QObject {
    explicit Ruler(QObject* parent) : QObject(parent), document(new QTextDocument(this)) {
        document->setUndoRedoEnabled(false);
        document->setDocumentMargin(0);
    }
    QTextDocument* document;
    QString text;
    QFont font;
    int alignment = -1;
    int cursorWidth = -1;
    qreal width = -1;
    QSizeF size;
    // The narrowest width measured at which no paragraph wrapped, and the height there: at any
    // wider width the lines and so the height are the same.
    qreal unwrappedWidth = -1;
    qreal unwrappedHeight = 0;
    // The height with no paragraph wrapped, worked out from a layout where some did (-1 when it
    // could not be), and the width of the text on one line per paragraph.
    bool unwrappedWorkedOut = false;
    qreal workedOutHeight = -1;
    qreal oneLineWidth = 0;
};

QPointer<Ruler>& keptRuler() {
    static QPointer<Ruler> kept;
    return kept;
}

// The height of the laid-out document with every paragraph on one line, without laying it out
// again, or -1. Every line has the same ascent, descent and leading, and the lines add up to the
// document's height: a paragraph's one line spans the same runs as its wrapped lines, so it has
// those metrics too. Only plain spaces may end a wrapped line: a space of another kind could come
// from a taller fallback font and count only where it stands inside a line.
qreal heightOnOneLineEach(const QTextDocument& document, const QString& text, qreal& oneLineWidth) {
    for (const QChar c : text)
        if (c.isSpace() && c != u' ' && c != u'\n') return -1;
    bool first = true;
    qreal ascent = 0;
    qreal descent = 0;
    qreal leading = 0;
    qreal lineHeight = 0;
    qreal sum = 0;
    int paragraphs = 0;
    oneLineWidth = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        if (!layout || layout->lineCount() < 1) return -1;
        ++paragraphs;
        oneLineWidth += layout->maximumWidth();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            if (first) {
                first = false;
                ascent = line.ascent();
                descent = line.descent();
                leading = line.leading();
                lineHeight = line.height();
            } else if (line.ascent() != ascent || line.descent() != descent || line.leading() != leading ||
                       line.height() != lineHeight) {
                return -1;
            }
            sum += line.height();
        }
    }
    if (paragraphs == 0 || sum != document.size().height()) return -1;
    return paragraphs * lineHeight;
}

// The same text and font may lay out differently after the fonts or the style changed.
void forgetRulerLayout() {
    if (Ruler* ruler = keptRuler()) ruler->text.clear();
}

QSizeF rulerSize(const QString& text, const QFont& font, Qt::Alignment alignment, qreal width) {
    QPointer<Ruler>& kept = keptRuler();
    if (!kept) kept = new Ruler(QCoreApplication::instance());
    Ruler& ruler = *kept;
    QTextDocument& document = *ruler.document;
    // What the label's text control gives its document's layout.
    const int cursorWidth = QApplication::style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr);
    if (ruler.text != text || ruler.font != font || ruler.alignment != int(alignment) || ruler.cursorWidth != cursorWidth) {
        // Without a page size the changes below lay nothing out; the width set afterwards does, once.
        document.setPageSize(QSizeF(0, 0));
        document.setDefaultFont(font);
        QTextOption option = document.defaultTextOption();
        option.setAlignment(alignment);
        option.setWrapMode(QTextOption::WordWrap);
        document.setDefaultTextOption(option);
        document.documentLayout()->setProperty("cursorWidth", cursorWidth);
        document.setPlainText(text);
        ruler.text = text;
        ruler.font = font;
        ruler.alignment = int(alignment);
        ruler.cursorWidth = cursorWidth;
        ruler.width = -1;
        ruler.unwrappedWidth = -1;
        ruler.unwrappedWorkedOut = false;
        ruler.workedOutHeight = -1;
    }
    if (ruler.width != width) {
        document.setTextWidth(width);
        ruler.width = width;
        ruler.size = document.size();
        bool unwrapped = true;
        for (QTextBlock block = document.begin(); unwrapped && block.isValid(); block = block.next())
            unwrapped = block.layout() && block.layout()->lineCount() <= 1;
        if (unwrapped && (ruler.unwrappedWidth < 0 || width < ruler.unwrappedWidth)) {
            ruler.unwrappedWidth = width;
            ruler.unwrappedHeight = ruler.size.height();
        }
        // Layouts ask for the height at an unbounded width too: worked out here, it needs no layout
        // of its own.
        if (!unwrapped && !ruler.unwrappedWorkedOut) {
            ruler.unwrappedWorkedOut = true;
            ruler.workedOutHeight = heightOnOneLineEach(document, text, ruler.oneLineWidth);
        }
    }
    return ruler.size;
}

qreal rulerTextHeight(const QString& text, const QFont& font, Qt::Alignment alignment, qreal width) {
    Ruler* ruler = keptRuler();
    if (ruler && ruler->text == text && ruler->font == font && ruler->alignment == int(alignment)) {
        if (ruler->unwrappedWidth >= 0 && width >= ruler->unwrappedWidth) return ruler->unwrappedHeight;
        // Only where the whole text would fit twice over on one line: nothing can wrap there.
        if (ruler->workedOutHeight >= 0 && width >= kMaxWidth / 2 && width > 2 * ruler->oneLineWidth)
            return ruler->workedOutHeight;
    }
    return rulerSize(text, font, alignment, width).height();
}

}  // namespace

MessageTextLabel::MessageTextLabel(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("msgText"));
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    setOpenExternalLinks(false);
    // Context-menu events go on to the row, where the list opens the message menu.
    setContextMenuPolicy(Qt::NoContextMenu);
}

void MessageTextLabel::setContent(const QString& text, bool linkify, bool singleLine) {
    singleLine_ = singleLine;
    sourceText_ = text;
    buildDisplayText();
    linkify_ = linkify;
    links_ = linkify ? findLinks(sourceText_) : QList<TextLink>();
    linkColorName_.clear();
    // Emoji go through rich text too, where their runs are set in the colour emoji font.
    if (!links_.isEmpty() || wantsColourEmoji(sourceText_)) {
        buildRichText();
        return;
    }
    setTextFormat(Qt::PlainText);
    if (singleLine_)
        applyElision();
    else
        setText(displayText_);
}

void MessageTextLabel::buildDisplayText() {
    const int n = int(sourceText_.size());
    QList<bool> marked(n, false);
    for (int h = 0; h < n;) {
        int end = h;
        while (end < n && extendsRun(sourceText_.at(end))) ++end;
        if (end - h > kLongRun)
            for (int i = h; i < end - 1; ++i) marked[i] = true;
        h = end > h ? end : h + 1;
    }
    displayText_.clear();
    displayText_.reserve(n);
    displayToSourceMap_.clear();
    displayToSourceMap_.reserve(n + 1);
    for (int i = 0; i < n; ++i) {
        displayText_ += sourceText_.at(i);
        displayToSourceMap_.append(i);
        if (marked[i]) {
            displayText_ += kZeroWidthSpace;
            displayToSourceMap_.append(i + 1);
        }
    }
    displayToSourceMap_.append(n);
    sourceToDisplayMap_ = QList<int>(n + 1, 0);
    // Walking backwards lets an inserted break point claim the index of the character after it.
    for (int p = int(displayText_.size()) - 1; p >= 0; --p) sourceToDisplayMap_[displayToSourceMap_.at(p)] = p;
    sourceToDisplayMap_[n] = int(displayText_.size());
}

QString MessageTextLabel::currentLinkColor() const {
    auto* parent = parentWidget();
    if (parent && parent->property("mine").toBool()) return palette().color(QPalette::WindowText).name();
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    return themeColor(dark).brand.name();
}

void MessageTextLabel::buildRichText() {
    linkColorName_ = currentLinkColor();
    const int n = int(sourceText_.size());
    QString html = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    html.reserve(n * 2 + 64);
    const bool colourEmoji = !colourEmojiFamily().isEmpty();
    bool inEmoji = false;
    auto appendSource = [&](int i) {
        if (colourEmoji) {
            const QChar c = sourceText_.at(i);
            const bool low = c.isLowSurrogate() && i > 0 && sourceText_.at(i - 1).isHighSurrogate();
            if (!low) {
                const bool emoji = isEmojiAt(sourceText_, i);
                if (emoji != inEmoji) {
                    html += emoji ? colourEmojiSpanStart() : colourEmojiSpanEnd();
                    inEmoji = emoji;
                }
            }
        }
        appendEscaped(html, sourceText_.at(i));
        const int d = sourceToDisplayMap_.at(i);
        if (d + 1 < displayText_.size() && displayText_.at(d + 1) == kZeroWidthSpace &&
            displayToSourceMap_.at(d + 1) == i + 1)
            html += QStringLiteral("&#8203;");
    };
    int i = 0;
    for (const TextLink& link : links_) {
        for (; i < link.start; ++i) appendSource(i);
        if (inEmoji) html += colourEmojiSpanEnd();
        inEmoji = false;
        html += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline\">")
                    .arg(escaped(link.url), linkColorName_);
        for (; i < link.start + link.length; ++i) appendSource(i);
        if (inEmoji) html += colourEmojiSpanEnd();
        inEmoji = false;
        html += QStringLiteral("</a>");
    }
    for (; i < n; ++i) appendSource(i);
    if (inEmoji) html += colourEmojiSpanEnd();
    html += QStringLiteral("</span>");
    setTextFormat(Qt::RichText);
    setText(html);
}

void MessageTextLabel::applyElision() {
    const int w = contentsRect().width() - 2 * margin();
    const int target = std::max(w - 2, 0);
    const QFontMetrics fm(font());
    QString elided = fm.elidedText(sourceText_, Qt::ElideRight, target);
    if (w > 2) {
        int working = target;
        while (fm.horizontalAdvance(elided) > target && working > 0) {
            working = std::max(working - std::max(fm.horizontalAdvance(elided) - target, 1), 0);
            elided = fm.elidedText(sourceText_, Qt::ElideRight, working);
        }
    }
    if (text() != elided) setText(elided);
}

void MessageTextLabel::selectAll() {
    emit selectionStarted(this);
    setSelection(0, int(displayText_.size()));
}

bool MessageTextLabel::copySelection() {
    if (!hasSelectedText()) return false;
    const QString text = selectedSourceText();
    if (text.isEmpty()) return false;
    QApplication::clipboard()->setText(text);
    return true;
}

QString MessageTextLabel::selectedSourceText() const {
    if (!hasSelectedText()) return {};
    const int s = selectionStart();
    const int n = int(selectedText().size());
    const int from = displayToSource(s);
    const int to = std::max(displayToSource(s + n), 0);
    if (to <= from) return {};
    return sourceText_.mid(from, to - from);
}

int MessageTextLabel::displayToSource(int position) const {
    if (displayToSourceMap_.isEmpty()) return 0;
    return displayToSourceMap_.at(std::clamp(position, 0, int(displayToSourceMap_.size()) - 1));
}

int MessageTextLabel::sourceToDisplay(int index) const {
    if (sourceToDisplayMap_.isEmpty()) return 0;
    return sourceToDisplayMap_.at(std::clamp(index, 0, int(sourceToDisplayMap_.size()) - 1));
}

void MessageTextLabel::setSourceSelection(int start, int length) {
    if (sourceToDisplayMap_.isEmpty()) {
        setSelection(0, 0);
        return;
    }
    const int from = sourceToDisplay(start);
    setSelection(from, sourceToDisplay(start + length) - from);
}

void MessageTextLabel::clearSelection() { setSelection(0, 0); }

void MessageTextLabel::setSelectionOwner(QPointer<MessageTextLabel>& holder, MessageTextLabel* label) {
    if (holder && holder != label) holder->clearSelection();
    holder = label;
}

QPair<int, int> MessageTextLabel::paragraphAt(const QString& text, int index) {
    const int n = int(text.size());
    if (n == 0) return {0, 0};
    index = std::clamp(index, 0, n);
    // On a line feed the paragraph is the one that the line feed ends.
    int from = std::min(index, n - 1);
    if (index < n && text.at(index) == u'\n' && index > 0) from = index - 1;
    const qsizetype lf = text.lastIndexOf(u'\n', from);
    const int start = lf < 0 ? 0 : int(lf) + 1;
    qsizetype end = text.indexOf(u'\n', start);
    if (end < 0) end = n;
    if (end > start && text.at(end - 1) == u'\r') --end;
    return {start, int(end) - start};
}

QSize MessageTextLabel::sizeHint() const {
    const int width = sizeHintWidth();
    if (singleLine_) return {width, QFontMetrics(font()).height()};
    return {width, heightForWidth(width)};
}

int MessageTextLabel::sizeHintWidth() const {
    int cap = kMaxWidth;
    if (auto* parent = parentWidget(); parent && parent->maximumWidth() < kMaxWidth) {
        int margins = 0;
        if (auto* l = parent->layout()) margins = l->contentsMargins().left() + l->contentsMargins().right();
        cap = parent->maximumWidth() - margins;
    }
    checkSizeCache();
    if (hintWidth_ >= 0 && hintCap_ == cap) return hintWidth_;
    const QFontMetrics fm(font());
    int width = 0;
    if (singleLine_) {
        width = std::min(fm.horizontalAdvance(sourceText_) + 2, cap);
    } else {
        const QString measured = links_.isEmpty() ? text() : sourceText_;
        int widest = 0;
        for (const QString& line : measured.split(u'\n')) widest = std::max(widest, fm.horizontalAdvance(line));
        const QMargins m = contentsMargins();
        width = std::max(std::min(widest + m.left() + m.right() + 2 * margin() + 2, cap), 1);
    }
    hintWidth_ = width;
    hintCap_ = cap;
    return width;
}

bool MessageTextLabel::measuresWithRuler() const {
    // Word-wrapped selectable plain text, which QLabel lays out in a document, without the margin,
    // indent, frame or minimum width that QLabel adds in ways of its own.
    if (textFormat() != Qt::PlainText || !wordWrap() || text().isEmpty()) return false;
    if (!(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard))) return false;
    if (margin() != 0 || minimumWidth() != 0 || frameWidth() != 0 || indent() > 0) return false;
    return true;
}

int MessageTextLabel::rulerHeight(int width) const {
    const QMargins m = contentsMargins();
    const qreal height = rulerTextHeight(text(), font(), alignment(), std::max(width - m.left() - m.right(), 0));
    return std::max(qCeil(height) + m.top() + m.bottom(), minimumHeight());
}

int MessageTextLabel::heightForWidth(int width) const {
    checkSizeCache();
    for (int i = 0; i < keptCount_; ++i)
        if (keptWidths_[i] == width) return keptHeights_[i];
    // QLabel restores its document's own width after measuring, so what it paints is unaffected.
    const int height = width >= 0 && measuresWithRuler() ? rulerHeight(width) : QLabel::heightForWidth(width);
    keptWidths_[keptNext_] = width;
    keptHeights_[keptNext_] = height;
    keptNext_ = (keptNext_ + 1) % kKeptWidths;
    keptCount_ = std::min(keptCount_ + 1, kKeptWidths);
    return height;
}

QSize MessageTextLabel::minimumSizeHint() const {
    checkSizeCache();
    if (minHint_.isValid() && minHintPolicy_ == sizePolicy()) return minHint_;
    ensurePolished();
    checkSizeCache();
    QSize hint;
    if (measuresWithRuler()) {
        // QLabel's: the widest word by the height of the unwrapped text. It also lays the text out
        // at a width of its choosing whose height could only be lower if wrapping saved lines.
        const QMargins m = contentsMargins();
        const QSizeF narrowest = rulerSize(text(), font(), alignment(), 0);
        hint = QSize(qCeil(narrowest.width()) + m.left() + m.right(), heightForWidth(QWIDGETSIZE_MAX));
    } else {
        // QLabel lays the text out three times for this, and forgets it on every polish.
        hint = QLabel::minimumSizeHint();
    }
    checkSizeCache();
    minHint_ = hint;
    minHintPolicy_ = sizePolicy();
    return hint;
}

void MessageTextLabel::checkSizeCache() const {
    // Compared on every ask: QLabel's own setters (setText, setFont, setMargin...) are not virtual.
    const QString shown = text();
    const QFont shownFont = font();
    const QMargins contents = contentsMargins();
    const bool same = sizeKey_.format == int(textFormat()) && sizeKey_.alignment == int(alignment()) &&
                      sizeKey_.margin == margin() && sizeKey_.indent == indent() &&
                      sizeKey_.frameWidth == frameWidth() && sizeKey_.wordWrap == wordWrap() &&
                      sizeKey_.singleLine == singleLine_ && sizeKey_.linkify == linkify_ &&
                      sizeKey_.contents == contents && sizeKey_.font == shownFont && sizeKey_.text == shown &&
                      sizeKey_.source == sourceText_;
    if (same) return;
    dropSizeCache();
    sizeKey_ = {sourceText_, shown, shownFont, contents, int(textFormat()), int(alignment()), margin(), indent(),
                frameWidth(), wordWrap(), singleLine_, linkify_};
}

void MessageTextLabel::dropSizeCache() const {
    keptCount_ = 0;
    keptNext_ = 0;
    hintWidth_ = -1;
    hintCap_ = -1;
    minHint_ = QSize();
    sizeKey_.format = -1;
}

void MessageTextLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit selectionStarted(this);
    QLabel::mousePressEvent(event);
}

void MessageTextLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    QLabel::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton) return;
    if (!hasSelectedText()) {
        emit blankDoubleClicked();
        return;
    }
    const auto [start, length] = paragraphAt(sourceText_, displayToSource(selectionStart()));
    if (length <= 0) {
        emit blankDoubleClicked();
        return;
    }
    const int n = int(sourceText_.size());
    const int from = sourceToDisplay(std::min(start, n));
    const int to = sourceToDisplay(std::min(start + length, n));
    setSelection(from, to - from);
    emit selectionStarted(this);
}

void MessageTextLabel::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

void MessageTextLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (singleLine_ && links_.isEmpty()) applyElision();
}

void MessageTextLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    switch (event->type()) {
        case QEvent::StyleChange:
        case QEvent::ContentsRectChange:
        case QEvent::LayoutDirectionChange:
        case QEvent::ApplicationFontChange:
            dropSizeCache();
            break;
        default: break;
    }
    if (event->type() == QEvent::ApplicationFontChange || event->type() == QEvent::StyleChange) forgetRulerLayout();
    switch (event->type()) {
        case QEvent::FontChange:
            if (singleLine_ && links_.isEmpty()) applyElision();
            break;
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
            if (!links_.isEmpty() && currentLinkColor() != linkColorName_) buildRichText();
            break;
        default: break;
    }
}

}  // namespace pellumo::desktop
