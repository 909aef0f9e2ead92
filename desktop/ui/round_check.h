// The round selection mark of lists that tick rows.
#pragma once

#include <QCheckBox>

namespace pellumo::desktop {

// A check box drawn as a 14 px circle at a chosen x offset: a highlight disc with a white tick when
// checked, a thin grey ring when not. It draws no text.
class RoundCheck : public QCheckBox {
public:
    RoundCheck(QWidget* parent, int indicatorX, int height);

    // The circle's rectangle in widget coordinates.
    [[nodiscard]] QRectF indicatorRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int indicatorX_;
    int height_;
};

}  // namespace pellumo::desktop
