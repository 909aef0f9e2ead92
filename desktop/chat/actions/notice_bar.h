// The group announcement at the top of a group chat: a scrolling line that expands to the whole
// text on a click.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace pellumo::desktop {

class I18n;
class NoticeTicker;

class NoticeBar : public QWidget {
    Q_OBJECT

public:
    NoticeBar(const I18n& i18n, QWidget* parent);

    // An empty or blank text hides the bar; the same text again keeps it as it is.
    void setNotice(const QString& text);

    [[nodiscard]] const QString& notice() const { return text_; }
    [[nodiscard]] bool isExpanded() const { return expanded_; }
    [[nodiscard]] NoticeTicker* ticker() const { return ticker_; }
    [[nodiscard]] QLabel* fullLabel() const { return fullLabel_; }
    [[nodiscard]] QLabel* arrowLabel() const { return arrowLabel_; }
    [[nodiscard]] QLabel* titleLabel() const { return titleLabel_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();

    const I18n* i18n_;
    QString text_;
    bool expanded_ = false;
    QLabel* titleLabel_ = nullptr;
    NoticeTicker* ticker_ = nullptr;
    QLabel* fullLabel_ = nullptr;
    QLabel* arrowLabel_ = nullptr;
};

}  // namespace pellumo::desktop
