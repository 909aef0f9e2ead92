// A read-only view of a whole message text, whatever its length.
#pragma once

#include <QList>
#include <QPlainTextEdit>
#include <QString>

class QMimeData;

namespace pellumo::desktop {

// QPlainTextEdit lays out only the paragraphs in view. A paragraph longer than kPieceLength units
// is held as pieces, each a paragraph of its own cut between graphemes, so that what comes into
// view never costs more than a bounded layout. Copying gives the source text, with its own line
// ends and without the cuts between pieces.
class TextReaderView : public QPlainTextEdit {
    Q_OBJECT

public:
    static constexpr qsizetype kPieceLength = 512;

    explicit TextReaderView(const QString& text, QWidget* parent = nullptr);

    [[nodiscard]] const QString& sourceText() const { return source_; }
    // The source index of a document position.
    [[nodiscard]] qsizetype sourceIndex(int position) const;
    [[nodiscard]] QString selectedSourceText() const;

protected:
    [[nodiscard]] QMimeData* createMimeDataFromSelection() const override;

private:
    QString source_;
    // The source index at which each paragraph of the document starts.
    QList<qsizetype> paragraphStarts_;
};

}  // namespace pellumo::desktop
