// A centred notice line (a recall, a service notice): it wraps only where one line would not fit.
#pragma once

#include <QLabel>

namespace pellumo::desktop {

class NoticeLabel : public QLabel {
public:
    explicit NoticeLabel(QWidget* parent = nullptr);

    // QLabel narrows a short wrapped text to a half or a quarter of its width to look square; a
    // notice keeps its one line as long as it fits, up to 80 average characters.
    [[nodiscard]] QSize sizeHint() const override;
};

}  // namespace pellumo::desktop
