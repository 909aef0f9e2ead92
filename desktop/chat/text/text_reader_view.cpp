/*
 * Shows a text as document paragraphs of bounded length and maps document positions back to the
 * source. The constructor normalizes line ends and cuts long paragraphs, noting the source index
 * where each piece starts; selection and copying go through these starts, so the source and the
 * list must stay as built.
 */
#include "desktop/chat/text/text_reader_view.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>

#include "desktop/host/text_bounds.h"

namespace pellumo::desktop {

namespace {

// Characters at which a text document starts a new paragraph (a carriage return and line feed
// together start one).
bool endsParagraph(QChar c) {
    // This must agree with where setPlainText() starts a new block, or block numbers would no
    // longer match the entries of paragraphStarts_.
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1);
}

}  // namespace

TextReaderView::TextReaderView(const QString& text, QWidget* parent) : QPlainTextEdit(parent), source_(text) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    QString shown;
    shown.reserve(text.size() + text.size() / kPieceLength + 1);
    const QStringView source(text);
    const qsizetype n = source.size();
    for (qsizetype line = 0;;) {
        qsizetype end = line;
        while (end < n && !endsParagraph(source.at(end))) ++end;
        // The paragraph [line, end) in pieces of bounded length; an empty one stays one paragraph.
        qsizetype piece = line;
        // Runs at least once, so an empty paragraph also gets its entry. It ends only because
        // clipPoint() returns more than 0 for a non-empty rest.
        do {
            const qsizetype length = clipPoint(source.mid(piece, end - piece), kPieceLength);
            if (!paragraphStarts_.isEmpty()) shown += u'\n';
            paragraphStarts_.append(piece);
            shown += source.mid(piece, length);
            piece += length;
        } while (piece < end);
        if (end == n) break;
        // A "\r\n" is skipped as one line end: "a\r\nb" is shown as "a\nb" with starts 0 and 3.
        line = end + (source.at(end) == u'\r' && end + 1 < n && source.at(end + 1) == u'\n' ? 2 : 1);
    }
    setPlainText(shown);
}

// Adds the offset within the block to the block's source start. With a cut at source index 512 in
// the first paragraph, positions 512 and 513 both give 512, as the line feed between them is not
// in the source.
qsizetype TextReaderView::sourceIndex(int position) const {
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid() || block.blockNumber() >= paragraphStarts_.size()) return source_.size();
    const qsizetype start = paragraphStarts_.at(block.blockNumber());
    return std::min(start + (position - block.position()), source_.size());
}

QString TextReaderView::selectedSourceText() const {
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) return {};
    const qsizetype from = sourceIndex(cursor.selectionStart());
    const qsizetype to = sourceIndex(cursor.selectionEnd());
    // A selection of nothing but the break at a cut maps to an empty source range.
    return to > from ? source_.mid(from, to - from) : QString();
}

QMimeData* TextReaderView::createMimeDataFromSelection() const {
    auto* data = new QMimeData;
    data->setText(selectedSourceText());
    return data;
}

}  // namespace pellumo::desktop
