// The small painted pointer between a bubble and its avatar.
#pragma once

#include <QWidget>

namespace pellumo::desktop {

// The wide base touches the bubble; the tip points at the avatar's middle. `flipped` is the
// left-to-right drawing (tip on the left); a right-to-left row mirrors it. The colour is the
// palette's window-text colour, which the style sheet sets per "mine" and "media".
class BubbleTail : public QWidget {
public:
    BubbleTail(bool flipped, QWidget* parent);

    [[nodiscard]] bool flipped() const { return flipped_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool flipped_;
};

}  // namespace pellumo::desktop
