// The preview lines of a merged forward; only the last line may take a second line.
#pragma once

#include <QLabel>

namespace pellumo::desktop {

class MergedPreviewLabel : public QLabel {
public:
    explicit MergedPreviewLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    [[nodiscard]] const QString& fullText() const { return fullText_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();

    QString fullText_;
};

}  // namespace pellumo::desktop
