#pragma once

#include <QObject>
#include <QString>

namespace pellumo::desktop {

// Makes every QLabel plain text unless its code chose a format, so user-typed names and messages
// are never read as markup. One instance per process, owned by the application object.
class PlainTextLabels : public QObject {
    Q_OBJECT

public:
    static void install();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit PlainTextLabels(QObject* parent);
};

// User text made safe for places that are rich text by nature, such as tool tips; keeps spaces and line breaks.
// Of a long text a bounded prefix (previewParagraphs), "…" at its end.
[[nodiscard]] QString plainToRichText(const QString& text);

}  // namespace pellumo::desktop
