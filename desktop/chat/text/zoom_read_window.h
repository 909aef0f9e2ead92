// A separate window that shows one message text in a large font, for reading.
#pragma once

#include <QWidget>

class QLabel;
class QScrollArea;

namespace pellumo::desktop {

class TextReaderView;

// No buttons: Ctrl with +, = or - (or the wheel) zooms; Esc or a double-click closes it.
// A short text is one centred label; a longer one (any length a sender chose) goes into a reader
// view that lays out only what is in view.
class ZoomReadWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kStartPx = 32;
    static constexpr int kMinPx = 16;
    static constexpr int kMaxPx = 72;
    // The longest text shown in the label, laid out whole at every width.
    static constexpr qsizetype kLabelTextLimit = 512;

    ZoomReadWindow(const QString& text, const QString& title, QWidget* parent = nullptr);

    [[nodiscard]] int fontPx() const { return fontPx_; }
    // The text's widget: the label for a short text, else the reader view (the other is null).
    [[nodiscard]] QLabel* textLabel() const { return text_; }
    [[nodiscard]] TextReaderView* readerView() const { return reader_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyFontSize();
    void zoom(int delta);

    [[nodiscard]] QWidget* textWidget() const;

    QScrollArea* scroll_ = nullptr;
    QLabel* text_ = nullptr;
    TextReaderView* reader_ = nullptr;
    int fontPx_ = kStartPx;
};

}  // namespace pellumo::desktop
