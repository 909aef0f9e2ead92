// The message menu and the clicks on message rows of one message list. It rides on the list: it
// watches the same row parts as the list does and turns menus and clicks into the list's request
// signals, which the chat panel and the chat binder serve.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

#include "desktop/chat/actions/menu_action.h"

class QEvent;
class QMenu;
class QMessageBox;
class QWidget;

namespace pellumo::desktop {

class I18n;
class MessageListView;
class MessageTextLabel;

class MessageActions : public QObject {
    Q_OBJECT

public:
    // Owned by the list; follows its rows as they come and go.
    MessageActions(const I18n& i18n, MessageListView* list);

    // "Now" for the age of a message; the default is the server clock.
    void setClock(std::function<qint64()> clock);
    [[nodiscard]] qint64 now() const;

    // The ordered menu actions of the message shown under key; empty without a live row.
    [[nodiscard]] QList<MenuAction> menuActionsFor(const QString& key) const;
    // The context-menu step: true when the event was a menu on a message bubble.
    bool showMessageMenu(QObject* watched, QEvent* event);
    void performMenuAction(const QString& key, MenuAction action);
    // The pat animation: two shrinking sideways swings.
    static void shakeAvatar(QWidget* avatar);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // For tests and pictures: the menu or box while it is open.
    [[nodiscard]] QMenu* openMenu() const;
    [[nodiscard]] QMessageBox* deleteBothBox() const;
    // Builds the menu of a row without running it (also used by the gallery).
    QMenu* buildMenu(const QString& key, QWidget* row);

signals:
    // Emitted right before a menu runs; tests drive it from here.
    void menuAboutToRun(QMenu* menu);

private:
    void attachRow(QWidget* row);
    void attachParts(QWidget* row, QWidget* root);
    void attachLatePart(QWidget* part);
    void attachLater(QWidget* row);
    bool handleAvatarEvent(QObject* watched, QEvent* event);
    bool handleBubbleDoubleClick(QObject* watched, QEvent* event);
    bool handleRowClick(QObject* watched, QEvent* event);
    void refreshFileIcon(QWidget* row);
    void confirmDeleteForBoth(const QString& key, QWidget* row);
    // The zoom reading window with the label's whole text: "Enlarge", and "Show more" under a
    // clipped text.
    void openReader(const MessageTextLabel* label);
    void onShowMore();
    void reactTo(const QString& key, quint64 seq, const QString& emoji, const QString& current, QWidget* row);
    [[nodiscard]] bool rowStillShown(const QString& key, const QPointer<QWidget>& row) const;
    [[nodiscard]] bool isWatchedName(const QString& name) const;

    const I18n& i18n_;
    MessageListView* list_;
    // Compared by address only: the list may be half torn down when its content's last events arrive.
    const QObject* content_ = nullptr;
    std::function<qint64()> clock_;
    QTimer avatarClickTimer_;
    QString pendingAvatarUser_;
    bool avatarDoubleClickSeen_ = false;
    QString lastOpenKey_;
    QElapsedTimer lastOpenTimer_;
    QPointer<QMenu> menu_;
    QPointer<QMessageBox> deleteBox_;
};

}  // namespace pellumo::desktop
