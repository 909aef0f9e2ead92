// One line of text that scrolls sideways while it is wider than the widget.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

namespace pellumo::desktop {

class NoticeTicker : public QWidget {
public:
    static constexpr int kGap = 48;
    static constexpr int kStepMs = 30;

    explicit NoticeTicker(QWidget* parent);

    void setText(const QString& text);
    [[nodiscard]] const QString& text() const { return text_; }
    [[nodiscard]] int offset() const { return offset_; }
    [[nodiscard]] bool isScrolling() const { return timer_.isActive(); }
    [[nodiscard]] int textWidth() const;
    // One scroll step, as the timer runs it.
    void step();

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateRunning();

    QString text_;
    QTimer timer_;
    int offset_ = 0;
    mutable int textWidth_ = -1;
};

}  // namespace pellumo::desktop
