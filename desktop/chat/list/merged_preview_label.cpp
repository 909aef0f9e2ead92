/*
 * Shows a text of several lines and folds the last one onto a second, elided line when it is wider
 * than the label. The full text is stored apart from the shown one, and each new text, resize,
 * font or style change starts again from the stored copy, so widening brings back what was cut.
 */
#include "desktop/chat/list/merged_preview_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextLayout>

namespace pellumo::desktop {

MergedPreviewLabel::MergedPreviewLabel(QWidget* parent) : QLabel(parent) {}

void MergedPreviewLabel::setFullText(const QString& text) {
    fullText_ = text;
    relayout();
}

void MergedPreviewLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    relayout();
}

void MergedPreviewLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) relayout();
}

void MergedPreviewLabel::relayout() {
    const int width = contentsRect().width();
    const qsizetype lf = fullText_.lastIndexOf(u'\n');
    const QString last = lf < 0 ? fullText_ : fullText_.mid(lf + 1);
    QString shown = fullText_;
    const QFontMetrics fm(font());
    // Without a width yet the text is shown whole; the first resize folds it.
    if (width > 0 && fm.horizontalAdvance(last) > width) {
        QTextLayout layout(last, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        int n = int(last.size());
        if (line.isValid()) {
            line.setLineWidth(width);
            // The count of characters that fit the first line, broken between words where
            // possible. The rest forms the second line.
            n = line.textLength();
        }
        layout.endLayout();
        const QString head = lf < 0 ? QString() : fullText_.left(lf + 1);
        shown = head + last.left(n).trimmed() + u'\n' + fm.elidedText(last.mid(n).trimmed(), Qt::ElideRight, width);
    }
    // Setting an equal text again would ask for another layout pass, which could lead back here
    // through a resize.
    if (text() != shown) setText(shown);
}

}  // namespace pellumo::desktop
