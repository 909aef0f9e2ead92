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
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

#include "desktop/host/text_bounds.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {

namespace {

constexpr QChar kZeroWidthSpace(0x200B);
constexpr QChar kEllipsis(0x2026);
// The target of the "Show more" link: no text's link can have it, as every one starts with a scheme.
const QString kShowMoreLink = QStringLiteral("#show-more");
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

// One document, set up as a label sets up its own, that lays text out for measuring: plain text,
// or a copy of a label's rich document. A label measures in its own document, setting its width
// and back again: two full layouts for every size asked, nine for a minimum size. Owned by the
// application, so that it and the font it keeps go before the fonts do.
struct Ruler : QObject {
    explicit Ruler(QObject* parent) : QObject(parent), document(new QTextDocument(this)) {
        document->setUndoRedoEnabled(false);
        document->setDocumentMargin(0);
    }
    QTextDocument* document;
    QString text;
    bool rich = false;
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

// `rich` is the label's document filled from the rich text `text`; without it `text` is plain.
QSizeF rulerSize(const QString& text, const QFont& font, Qt::Alignment alignment, qreal width,
                 const QTextDocument* rich = nullptr) {
    QPointer<Ruler>& kept = keptRuler();
    if (!kept) kept = new Ruler(QCoreApplication::instance());
    Ruler& ruler = *kept;
    // What the label's text control gives its document's layout.
    const int cursorWidth = QApplication::style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr);
    if (ruler.text != text || ruler.rich != (rich != nullptr) || ruler.font != font ||
        ruler.alignment != int(alignment) || ruler.cursorWidth != cursorWidth) {
        if (rich) {
            // A copy holds the pictures and links as they are; nothing lays it out before its width is set.
            QTextDocument* copy = rich->clone(&ruler);
            delete ruler.document;
            ruler.document = copy;
            copy->setUndoRedoEnabled(false);
            copy->setDocumentMargin(0);
            EmojiPictures::install(copy);
        }
        QTextDocument& document = *ruler.document;
        // Without a page size the changes below lay nothing out; the width set afterwards does, once.
        document.setPageSize(QSizeF(0, 0));
        document.setDefaultFont(font);
        QTextOption option = document.defaultTextOption();
        option.setAlignment(alignment);
        option.setWrapMode(QTextOption::WordWrap);
        document.setDefaultTextOption(option);
        document.documentLayout()->setProperty("cursorWidth", cursorWidth);
        if (!rich) document.setPlainText(text);
        ruler.text = text;
        ruler.rich = rich != nullptr;
        ruler.font = font;
        ruler.alignment = int(alignment);
        ruler.cursorWidth = cursorWidth;
        ruler.width = -1;
        ruler.unwrappedWidth = -1;
        ruler.unwrappedWorkedOut = false;
        ruler.workedOutHeight = -1;
    }
    QTextDocument& document = *ruler.document;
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
            ruler.workedOutHeight = heightOnOneLineEach(document, ruler.rich ? document.toRawText() : text,
                                                        ruler.oneLineWidth);
        }
    }
    return ruler.size;
}

qreal rulerTextHeight(const QString& text, const QFont& font, Qt::Alignment alignment, qreal width,
                      const QTextDocument* rich) {
    Ruler* ruler = keptRuler();
    if (ruler && ruler->text == text && ruler->rich == (rich != nullptr) && ruler->font == font &&
        ruler->alignment == int(alignment)) {
        if (ruler->unwrappedWidth >= 0 && width >= ruler->unwrappedWidth) return ruler->unwrappedHeight;
        // Only where the whole text would fit twice over on one line: nothing can wrap there.
        if (ruler->workedOutHeight >= 0 && width >= kMaxWidth / 2 && width > 2 * ruler->oneLineWidth)
            return ruler->workedOutHeight;
    }
    return rulerSize(text, font, alignment, width, rich).height();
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
    connect(this, &QLabel::linkActivated, this, [this](const QString& url) {
        // The click opened the link: nothing stays selected, so no dotted focus frame stays around it.
        clearSelection();
        if (isShowMoreLink(url)) emit showMoreRequested();
    });
}

bool MessageTextLabel::isShowMoreLink(const QString& url) { return url == kShowMoreLink; }

void MessageTextLabel::setShowMoreText(const QString& text) { showMoreText_ = text; }

void MessageTextLabel::setContent(const QString& text, bool linkify, bool singleLine) {
    ++generation_;
    singleLine_ = singleLine;
    sourceText_ = text;
    shownLength_ = clipPoint(sourceText_, singleLine ? kLineTextLimit : kShownTextLimit);
    // Each line costs a layout more than its letters do: the prefix holds a bounded number of them.
    if (!singleLine) shownLength_ = std::min(shownLength_, lineLimitPoint(sourceText_, shownLength_, kShownLines));
    linkify_ = linkify;
    linkColorName_.clear();
    pictures_ = EmojiPictures::find(QStringView(sourceText_).left(shownLength_));
    // A picture costs a layout a few letters' worth: the prefix holds a bounded number of them.
    if (pictures_.size() > kShownPictures) {
        shownLength_ = pictures_.at(kShownPictures).start;
        pictures_.resize(kShownPictures);
    }
    links_ = linkify ? findLinks(sourceText_.left(shownLength_)) : QList<TextLink>();
    buildDisplayText();
    if (showsRichText()) {
        if (singleLine_)
            applyElision();
        else
            buildRichText();
        return;
    }
    setTextFormat(Qt::PlainText);
    if (singleLine_)
        applyElision();
    else
        setText(displayText_);
}

bool MessageTextLabel::showsRichText() const {
    return !links_.isEmpty() || !pictures_.isEmpty() || (isClipped() && linkify_ && !singleLine_);
}

void MessageTextLabel::buildDisplayText() {
    const QStringView shown = QStringView(sourceText_).left(shownLength_);
    const int n = int(shown.size());
    QList<bool> marked(n, false);
    for (int h = 0; h < n;) {
        int end = h;
        while (end < n && extendsRun(shown.at(end))) ++end;
        if (end - h > kLongRun)
            for (int i = h; i < end - 1; ++i) marked[i] = true;
        h = end > h ? end : h + 1;
    }
    displayText_.clear();
    displayText_.reserve(n + 16);
    displayToSourceMap_.clear();
    displayToSourceMap_.reserve(n + 16);
    inserted_.clear();
    inserted_.reserve(n + 16);
    pictureDisplay_.clear();
    const auto append = [this](QChar c, int source, bool inserted) {
        displayText_ += c;
        displayToSourceMap_.append(source);
        inserted_.append(inserted);
    };
    qsizetype next = 0;
    for (int i = 0; i < n;) {
        // An emoji shows as one picture, one display position.
        if (next < pictures_.size() && pictures_.at(next).start == i) {
            pictureDisplay_.append(int(displayText_.size()));
            append(QChar::ObjectReplacementCharacter, i, false);
            i += int(pictures_.at(next++).length);
            continue;
        }
        append(shown.at(i), i, false);
        if (marked[i]) append(kZeroWidthSpace, i + 1, true);
        ++i;
    }
    clipDisplay_ = int(displayText_.size());
    if (isClipped()) {
        append(kEllipsis, n, true);
        if (linkify_ && !singleLine_ && !showMoreText_.isEmpty()) {
            append(u'\n', n, true);
            for (QChar c : showMoreText_) append(c, n, true);
        }
    }
    displayToSourceMap_.append(n);
    sourceToDisplayMap_ = QList<int>(n + 1, 0);
    // Walking backwards lets an inserted break point claim the index of the character after it.
    for (int p = clipDisplay_ - 1; p >= 0; --p) sourceToDisplayMap_[displayToSourceMap_.at(p)] = p;
    // Every unit of an emoji leads to its picture.
    for (qsizetype k = 0; k < pictures_.size(); ++k)
        for (qsizetype i = pictures_.at(k).start + 1; i < pictures_.at(k).start + pictures_.at(k).length; ++i)
            sourceToDisplayMap_[i] = pictureDisplay_.at(k);
    sourceToDisplayMap_[n] = clipDisplay_;
}

QString MessageTextLabel::currentLinkColor() const {
    auto* parent = parentWidget();
    if (parent && parent->property("mine").toBool()) return palette().color(QPalette::WindowText).name();
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    // The brand shade that reads on the bubble: the brand itself does not on a dark one.
    return brandText(themeColor(dark)).name();
}

QString MessageTextLabel::richText(int end, const QString& tail) const {
    QString html = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    html.reserve(end * 2 + tail.size() + 64);
    qsizetype link = 0;
    bool inLink = false;
    qsizetype picture = 0;
    for (int p = 0; p < end; ++p) {
        if (!inserted_.at(p)) {
            const int i = displayToSourceMap_.at(p);
            if (inLink && i >= links_.at(link).start + links_.at(link).length) {
                html += QStringLiteral("</a>");
                inLink = false;
                ++link;
            }
            if (!inLink && link < links_.size() && i >= links_.at(link).start) {
                html += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline\">")
                            .arg(escaped(links_.at(link).url), linkColorName_);
                inLink = true;
            }
        }
        if (picture < pictureDisplay_.size() && pictureDisplay_.at(picture) == p) {
            // Stands in for the picture until applyPictures sets its format.
            html += QChar::ObjectReplacementCharacter;
            ++picture;
        } else if (inserted_.at(p)) {
            html += QStringLiteral("&#8203;");
        } else {
            appendEscaped(html, displayText_.at(p));
        }
    }
    if (inLink) html += QStringLiteral("</a>");
    html += tail;
    html += QStringLiteral("</span>");
    return html;
}

void MessageTextLabel::buildRichText() {
    linkColorName_ = currentLinkColor();
    QString tail;
    if (isClipped()) {
        tail += kEllipsis;
        if (hasShowMore())
            tail += QStringLiteral("<br><a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
                        .arg(kShowMoreLink, linkColorName_, escaped(showMoreText_));
    }
    setTextFormat(Qt::RichText);
    pictureEnd_ = clipDisplay_;
    setText(richText(clipDisplay_, tail));
    fillDocument();
}

void MessageTextLabel::fillDocument() {
    // QLabel fills its document from rich text just set when it first needs it; this fills it now,
    // so that the pictures get their formats and sizes can be measured on a copy.
    setSelection(0, 0);
    document_ = findChild<QTextDocument*>();
    documentText_ = text();
    applyPictures();
}

void MessageTextLabel::applyPictures() {
    QTextDocument* document = document_;
    if (pictureDisplay_.isEmpty() || !richDocument() || !document) return;
    EmojiPictures::install(document);
    const QFont textFont = font();
    const int length = document->characterCount();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    // Neighbouring pictures of one emoji take their format in one go; an elided line holds only
    // the pictures before pictureEnd_.
    for (qsizetype k = 0; k < pictureDisplay_.size() && pictureDisplay_.at(k) < pictureEnd_;) {
        const int p = pictureDisplay_.at(k);
        const EmojiSpan& span = pictures_.at(k);
        const QStringView emoji = QStringView(sourceText_).mid(span.start, span.length);
        qsizetype next = k + 1;
        while (next < pictureDisplay_.size() && pictureDisplay_.at(next) == p + (next - k) &&
               pictureDisplay_.at(next) < pictureEnd_ &&
               QStringView(sourceText_).mid(pictures_.at(next).start, pictures_.at(next).length) == emoji)
            ++next;
        const int end = p + int(next - k);
        k = next;
        // Left as it is where the document does not hold what the label built.
        if (end >= length || document->characterAt(p) != QChar::ObjectReplacementCharacter ||
            document->characterAt(end - 1) != QChar::ObjectReplacementCharacter)
            continue;
        cursor.setPosition(p);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(EmojiPictures::format(emoji.toString(), textFont));
    }
    cursor.endEditBlock();
}

qreal MessageTextLabel::displayAdvance(int from, int to) const {
    const QFontMetricsF fm(font());
    const qreal picture = pictureDisplay_.isEmpty() ? 0 : EmojiPictures::width(font());
    qreal width = 0;
    int run = from;
    const auto flush = [&](int end) {
        if (end > run) width += fm.horizontalAdvance(QStringView(displayText_).mid(run, end - run).toString());
    };
    const auto first = std::lower_bound(pictureDisplay_.begin(), pictureDisplay_.end(), from);
    for (auto it = first; it != pictureDisplay_.end() && *it < to; ++it) {
        flush(*it);
        width += picture;
        run = *it + 1;
    }
    flush(to);
    return width;
}

void MessageTextLabel::applyElision() {
    const int w = contentsRect().width() - 2 * margin();
    const int target = std::max(w - 2, 0);
    if (pictureDisplay_.isEmpty()) {
        const QString shown = sourceText_.left(shownLength_);
        const QFontMetrics fm(font());
        QString elided = fm.elidedText(shown, Qt::ElideRight, target);
        if (w > 2) {
            int working = target;
            while (fm.horizontalAdvance(elided) > target && working > 0) {
                working = std::max(working - std::max(fm.horizontalAdvance(elided) - target, 1), 0);
                elided = fm.elidedText(shown, Qt::ElideRight, working);
            }
        }
        if (isClipped() && elided == shown) elided += kEllipsis;
        if (textFormat() != Qt::PlainText) setTextFormat(Qt::PlainText);
        if (text() != elided) setText(elided);
        return;
    }
    // With pictures: the longest display prefix that fits with "…" after it, whole characters only.
    const int end = clipDisplay_;
    int cut = end;
    if (isClipped() || displayAdvance(0, end) > target) {
        const qreal room = target - QFontMetricsF(font()).horizontalAdvance(kEllipsis);
        int low = 0;
        int high = end;
        while (low < high) {
            const int mid = (low + high + 1) / 2;
            if (displayAdvance(0, mid) <= room)
                low = mid;
            else
                high = mid - 1;
        }
        cut = low;
        while (cut > 0 && cut < end && !isGraphemeStart(displayText_, cut)) --cut;
    }
    const QString html = richText(cut, cut < end || isClipped() ? QString(kEllipsis) : QString());
    if (textFormat() == Qt::RichText && text() == html) return;
    setTextFormat(Qt::RichText);
    pictureEnd_ = cut;
    setText(html);
    fillDocument();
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
    int to = std::max(displayToSource(s + n), 0);
    // A selection that runs to the end of a clipped text takes the rest of the text with it.
    if (isClipped() && s + n >= clipDisplay_) to = int(sourceText_.size());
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
    // Measured on the display text: the shown prefix with its pictures, break points (of no width)
    // and what follows a clipped text.
    const auto advance = [&](int from, int to) {
        if (pictureDisplay_.isEmpty()) return fm.horizontalAdvance(QStringView(displayText_).mid(from, to - from).toString());
        return qCeil(displayAdvance(from, to));
    };
    int width = 0;
    if (singleLine_) {
        const bool elided = isClipped() && pictureDisplay_.isEmpty();
        width = std::min(advance(0, clipDisplay_) + (elided ? fm.horizontalAdvance(kEllipsis) : 0) + 2, cap);
    } else {
        int widest = 0;
        for (int from = 0; from <= displayText_.size();) {
            qsizetype to = displayText_.indexOf(u'\n', from);
            if (to < 0) to = displayText_.size();
            widest = std::max(widest, advance(from, int(to)));
            from = int(to) + 1;
        }
        const QMargins m = contentsMargins();
        width = std::max(std::min(widest + m.left() + m.right() + 2 * margin() + 2, cap), 1);
    }
    hintWidth_ = width;
    hintCap_ = cap;
    return width;
}

const QTextDocument* MessageTextLabel::richDocument() const {
    // Only the document filled from the rich text this label built: what it holds is known.
    if (textFormat() != Qt::RichText || !document_ || text() != documentText_) return nullptr;
    return document_;
}

bool MessageTextLabel::measuresWithRuler() const {
    // Word-wrapped text that QLabel lays out in a document (plain text when selectable, rich text
    // this label built), without the margin, indent, frame or minimum width that QLabel adds in
    // ways of its own.
    if (!wordWrap() || text().isEmpty()) return false;
    if (textFormat() == Qt::PlainText) {
        if (!(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard))) return false;
    } else if (!richDocument()) {
        return false;
    }
    if (margin() != 0 || minimumWidth() != 0 || frameWidth() != 0 || indent() > 0) return false;
    return true;
}

int MessageTextLabel::rulerHeight(int width) const {
    const QMargins m = contentsMargins();
    const qreal height = rulerTextHeight(text(), font(), alignment(), std::max(width - m.left() - m.right(), 0),
                                         richDocument());
    return std::max(qCeil(height) + m.top() + m.bottom(), minimumHeight());
}

int MessageTextLabel::heightForWidth(int width) const {
    checkSizeCache();
    for (int i = 0; i < keptCount_; ++i)
        if (keptWidths_[i] == width) return keptHeights_[i];
    // QLabel restores its document's own width after measuring, so what it paints is unaffected.
    ++measuringLayouts_;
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
        const QSizeF narrowest = rulerSize(text(), font(), alignment(), 0, richDocument());
        hint = QSize(qCeil(narrowest.width()) + m.left() + m.right(), heightForWidth(QWIDGETSIZE_MAX));
    } else {
        // QLabel lays the text out three times for this, and forgets it on every polish.
        measuringLayouts_ += 3;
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
                      sizeKey_.generation == generation_;
    if (same) return;
    dropSizeCache();
    sizeKey_ = {generation_, shown, shownFont, contents, int(textFormat()), int(alignment()), margin(), indent(),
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
    if (singleLine_) applyElision();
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
            // Pictures take the size of the text around them.
            if (singleLine_) applyElision();
            applyPictures();
            break;
        case QEvent::PaletteChange:
        case QEvent::StyleChange: {
            if (!singleLine_ && (!links_.isEmpty() || hasShowMore()) && currentLinkColor() != linkColorName_)
                buildRichText();
            break;
        }
        default: break;
    }
}

}  // namespace pellumo::desktop
