// A separate top-level window with a chat panel of its own: remembers its size, can stay on top,
// and moves or maximises by the panel's header.
#pragma once

#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>

class QPushButton;

namespace pellumo::desktop {

class ChatPanel;
class I18n;

class ChatWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinWidth = 380;
    static constexpr int kMinHeight = 480;

    ChatWindow(const QString& convId, const QString& title, const I18n& i18n);

    [[nodiscard]] ChatPanel* panel() const { return panel_; }
    [[nodiscard]] QPushButton* pinButton() const { return pinButton_; }
    [[nodiscard]] bool isPinned() const { return pinned_; }
    [[nodiscard]] const QString& conversationId() const { return convId_; }

    void setTitle(const QString& title, qsizetype nameLength = -1);
    void setPinned(bool pinned);

    // The pin drawn for a platform title bar, 16 px square at the given ratio.
    [[nodiscard]] static QImage pinImage(const QColor& color, qreal dpr);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyStayOnTop();
    [[nodiscard]] bool isDarkPalette() const;
    [[nodiscard]] QString pinToolTip() const;

    QPoint pressGlobal_;
    bool dragging_ = false;
    bool moved_ = false;
    QPoint dragOffset_;
    const I18n* i18n_;
    QPushButton* pinButton_ = nullptr;
    bool pinned_ = false;
    bool nativeTitleBar_ = false;
    QString convId_;
    ChatPanel* panel_ = nullptr;
};

}  // namespace pellumo::desktop
