// The side panel of a one-to-one chat: the peer, start a group, search history, mute and pin,
// background, clear history, report. Every action is a signal the application controller serves.
#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;
class QToolButton;

namespace pellumo::desktop {

class I18n;
class ToggleSwitch;

class PrivateInfoPanel : public QFrame {
    Q_OBJECT

public:
    PrivateInfoPanel(const QString& convId, const QString& peerId, const QString& peerName, const I18n& i18n,
                     QWidget* parent);

    void setSwitches(bool muted, bool pinned);
    // A failure shows in the failure colour.
    void setStatusText(const QString& text, bool error);
    void refreshPeer(const QString& name);

    [[nodiscard]] QToolButton* memberCell() const { return memberCell_; }
    [[nodiscard]] QLabel* statusLabel() const { return statusLabel_; }
    [[nodiscard]] ToggleSwitch* muteSwitch() const { return muteSwitch_; }
    [[nodiscard]] ToggleSwitch* pinSwitch() const { return pinSwitch_; }
    [[nodiscard]] QPushButton* clearButton() const { return clearButton_; }
    // Runs what a click on the link row of that object name does.
    void activateRow(const QString& objectName);
    // Asks before clearing; a Yes emits clearHistoryRequested.
    void confirmClear();

signals:
    void conversationPatchRequested(QString convId, QString field, bool value);
    void historySearchRequested(QString convId);
    void createGroupRequested(QString peerId);
    void profileRequested(QString peerId);
    void backgroundRequested(QString convId);
    void clearHistoryRequested(QString convId);
    void reportRequested(QString peerId);
    void closeRequested();
    // Emitted when the clear question is about to run; tests answer it from here.
    void confirmationShown(QWidget* box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* linkRow(const QString& label, const char* objectName, QWidget* parent);

    QString convId_;
    QString peerId_;
    QString peerName_;
    const I18n* i18n_;
    bool suppressPatch_ = false;
    QToolButton* memberCell_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    ToggleSwitch* muteSwitch_ = nullptr;
    ToggleSwitch* pinSwitch_ = nullptr;
    QPushButton* clearButton_ = nullptr;
};

}  // namespace pellumo::desktop
