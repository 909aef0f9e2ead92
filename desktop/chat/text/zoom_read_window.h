// A separate window that shows one message text in a large font, for reading.
#pragma once

#include <QWidget>

class QLabel;
class QScrollArea;

namespace pellumo::desktop {

// No buttons: Ctrl with +, = or - (or the wheel) zooms; Esc or a double-click closes it.
class ZoomReadWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kStartPx = 32;
    static constexpr int kMinPx = 16;
    static constexpr int kMaxPx = 72;

    ZoomReadWindow(const QString& text, const QString& title, QWidget* parent = nullptr);

    [[nodiscard]] int fontPx() const { return fontPx_; }
    [[nodiscard]] QLabel* textLabel() const { return text_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyFontSize();
    void zoom(int delta);

    QScrollArea* scroll_ = nullptr;
    QLabel* text_ = nullptr;
    int fontPx_ = kStartPx;
};

}  // namespace pellumo::desktop
