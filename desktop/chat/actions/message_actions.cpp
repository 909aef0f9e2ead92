/*
 * Turns mouse and context menu events on message rows into signals of the message list. Event
 * filters go onto the rows and their named parts, both on those present at the start and on later
 * ones as they are polished. The filter offers an event to the avatar, the bubble's double click,
 * the row click and the menu in turn. What a menu offers is worked out from the row's dynamic
 * properties and the list's switches. Menus and boxes stay open while rows change, so handlers
 * remember a message key with a guarded row and look the row up again before acting.
 */
#include "desktop/chat/actions/message_actions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QtMath>

#include "desktop/channels/post_reactions.h"
#include "desktop/chat/list/file_icons.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/list/row_layout.h"
#include "desktop/chat/text/message_text_label.h"
#include "desktop/chat/text/zoom_read_window.h"
#include "desktop/host/server_time.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/popup_corners.h"

namespace pellumo::desktop {

namespace {

// Ages are compared with <=, so the edit limit, one millisecond short of 48 hours, refuses a
// message that is exactly 48 hours old. The recall limits are two minutes and 24 hours, both
// inclusive.
constexpr qint64 kShortRecallLimitMs = 120000;
constexpr qint64 kRecallLimitMs = 86400000;
constexpr qint64 kEditLimitMs = 172799999;

// These values are compared with the row's msgMedia property. The numbers 3, 7 and 8 have no name
// here but still fall into the range that opens on a click in handleRowClick.
enum Kind { KText = 0, KImage = 1, KFile = 2, KVoice = 4, KVideo = 5, KCoin = 6, KCall = 9, KLink = 10 };

bool isNamed(const QObject* o, const char* name) { return o && o->objectName() == QLatin1String(name); }

// The parent owns the menu, so one that never runs is still deleted with it.
QMenu* makePopupMenu(QWidget* parent, const char* name) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QLatin1String(name));
    applyPopupCorners(menu);
    return menu;
}

QPoint roundedPos(const QMouseEvent* event) { return event->position().toPoint(); }

}  // namespace

MessageActions::MessageActions(const I18n& i18n, MessageListView* list)
    : QObject(list), i18n_(i18n), list_(list), clock_([] { return serverNowMs(); }) {
    avatarClickTimer_.setSingleShot(true);
    // Fires when no double click followed a single click in time; the user is the one stored at
    // that click.
    connect(&avatarClickTimer_, &QTimer::timeout, this, [this] { emit list_->avatarClicked(pendingAvatarUser_); });
    if (QWidget* content = list_->widget()) {
        content_ = content;
        content->installEventFilter(this);
        // Rows that exist already send no further child events, so they are attached here; later
        // ones arrive through eventFilter.
        for (QObject* child : content->children())
            if (auto* row = qobject_cast<QWidget*>(child); isNamed(row, "messageRow")) attachRow(row);
    }
}

void MessageActions::setClock(std::function<qint64()> clock) {
    // An empty function is ignored, which keeps clock_ callable at all times.
    if (clock) clock_ = std::move(clock);
}

qint64 MessageActions::now() const { return clock_(); }

QMenu* MessageActions::openMenu() const { return menu_.data(); }

QMessageBox* MessageActions::deleteBothBox() const { return deleteBox_.data(); }

bool MessageActions::isWatchedName(const QString& name) const {
    // This list decides which parts get a filter. A new clickable part has to be added here, or
    // its clicks are not seen unless it happens to contain a listed part.
    static const QStringList names = {
        QStringLiteral("messageRow"), QStringLiteral("msgAvatar"),   QStringLiteral("bubble"),
        QStringLiteral("msgSender"),  QStringLiteral("msgQuote"),    QStringLiteral("msgMeta"),
        QStringLiteral("msgState"),   QStringLiteral("msgImage"),    QStringLiteral("msgFileInfo"),
        QStringLiteral("msgComments"), QStringLiteral("msgDiscuss"), QStringLiteral("msgText")};
    return names.contains(name);
}

void MessageActions::attachRow(QWidget* row) {
    // Installing again is harmless: a filter is kept once, and so is a unique connection.
    row->installEventFilter(this);
    attachParts(row, row);
}

// A row gains parts after it was shown (post links when counts arrive, the meta line when a send
// fails): each part and every widget that holds one is watched, so that a part polished later under
// any of them is attached before it can show or take a click.
void MessageActions::attachParts(QWidget* row, QWidget* root) {
    const auto watch = [this, row](QWidget* part) {
        // For a msgText inside a bubble this covers the label, the bubble and whatever lies
        // between them; the row itself got its filter in attachRow. Watching the holders is what
        // reports parts added to them later.
        for (QWidget* w = part; w && w != row; w = w->parentWidget()) w->installEventFilter(this);
        if (auto* label = qobject_cast<MessageTextLabel*>(part); label && isNamed(label, "msgText"))
            connect(label, &MessageTextLabel::showMoreRequested, this, &MessageActions::onShowMore, Qt::UniqueConnection);
    };
    // findChildren leaves out the root itself, so a late part that is its own root is checked
    // separately.
    if (root != row && isWatchedName(root->objectName())) watch(root);
    for (QWidget* w : root->findChildren<QWidget*>())
        if (isWatchedName(w->objectName())) watch(w);
}

void MessageActions::attachLatePart(QWidget* part) {
    QWidget* row = part;
    while (row && !isNamed(row, "messageRow")) row = row->parentWidget();
    // The climb ends at null for widgets outside a message row, and those are left alone.
    if (row) attachParts(row, part);
}

void MessageActions::onShowMore() {
    // sender() is set only while a signal is calling this slot, so the slot is of no use when
    // called directly.
    if (auto* label = qobject_cast<MessageTextLabel*>(sender())) openReader(label);
}

void MessageActions::openReader(const MessageTextLabel* label) {
    auto* window = new ZoomReadWindow(label->sourceText(), i18n_.tr(QStringLiteral("chat.zoom_read")), list_->window());
    // A window takes the application's layout direction rather than its parent's, so the list's
    // direction is passed on by hand.
    if (list_->layoutDirection() == Qt::RightToLeft) window->setLayoutDirection(Qt::RightToLeft);
    window->show();
    window->raise();
    window->activateWindow();
}

void MessageActions::attachLater(QWidget* row) {
    // ChildAdded can arrive while the child is still being constructed and has no object name yet.
    // The name is therefore tested on the next turn of the event loop, and the guard covers a
    // child deleted before that.
    QPointer<QWidget> guard(row);
    QTimer::singleShot(0, this, [this, guard] {
        if (guard && isNamed(guard, "messageRow")) attachRow(guard);
    });
}

// ---------------------------------------------------------------- menu decisions

QList<MenuAction> MessageActions::menuActionsFor(const QString& key) const {
    QWidget* row = list_->rowOfKey(key);
    if (!row) return {};
    const bool recalled = row->property("msgRecalled").toBool();
    const bool mine = row->property("msgMine").toBool();
    const quint64 seq = row->property("msgSeq").toULongLong();
    // A row without a sequence number can offer at most Copy, ZoomRead, SaveAs and, when it
    // failed, DeleteForMe. The other actions test hasSeq.
    const bool hasSeq = seq != 0;
    // The age is negative when the message time lies ahead of the clock; it then passes the limits
    // as a new message.
    const qint64 age = clock_() - row->property("msgTime").toLongLong();
    const int kind = row->property("msgMedia").toInt();
    const bool live = !recalled;
    // One property covers both extra texts: it turns VoiceToText into HideTranscript on voice rows
    // and Translate into HideTranslation on translatable ones.
    const bool extraShown = row->property("msgTranscriptShown").toBool();
    const bool forwardable = row->property("msgForwardable").toBool();
    const auto allowed = [this](int permission) {
        // A list without the callback has no restrictions, so a missing function means allowed.
        return !list_->groupActionAllowed || list_->groupActionAllowed(permission);
    };

    // The order of these lines is the order in the menu. It runs through the sections 0, 1 and 2
    // without going back, which buildMenu relies on to draw at most one separator between two
    // groups.
    QList<MenuAction> out;
    if (live && kind == KText) out << MenuAction::Copy;
    if (live && hasSeq && kind == KVoice && list_->transcriptsEnabled)
        out << (extraShown ? MenuAction::HideTranscript : MenuAction::VoiceToText);
    if (live && kind == KText) out << MenuAction::ZoomRead;
    if (live && hasSeq && row->property("msgTranslatable").toBool() && list_->translationsEnabled)
        out << (extraShown ? MenuAction::HideTranslation : MenuAction::Translate);
    if (live && hasSeq && forwardable && kind != KVoice) out << MenuAction::Forward;
    if (live && hasSeq && (kind == KImage || kind == KVideo) && list_->stickersEnabled) out << MenuAction::AddSticker;
    if (live && (kind == KImage || kind == KFile || kind == KVideo)) out << MenuAction::SaveAs;
    if (live && hasSeq && forwardable && list_->favoritesEnabled) out << MenuAction::Favorite;
    if (live && hasSeq && list_->pinAllowed)
        out << (list_->pinnedSeqs.contains(seq) ? MenuAction::Unpin : MenuAction::Pin);
    if (live && hasSeq) out << MenuAction::MultiSelect;
    if (live && hasSeq && list_->remindersEnabled)
        out << (list_->reminderSeqs.contains(seq) ? MenuAction::RemindCancel : MenuAction::Remind);
    if (live && hasSeq) out << MenuAction::Quote;
    if (live && hasSeq && mine && kind == KText && age <= kEditLimitMs && allowed(3)) out << MenuAction::Edit;
    if (live && hasSeq && kind != KCoin && allowed(2)) {
        // An own message that is 180000 ms old can no longer be recalled in an "s_" conversation,
        // but can in others for up to a day. In "g_" conversations the age of an own message does
        // not count, and a message of someone else depends on senderManageable alone.
        const qint64 limit = list_->convId.startsWith(QLatin1String("s_")) ? kShortRecallLimitMs : kRecallLimitMs;
        const bool own = mine && (list_->convId.startsWith(QLatin1String("g_")) || age <= limit);
        const bool managed = !mine && list_->senderManageable &&
                             list_->senderManageable(row->property("msgSender").toString());
        if (own || managed) out << MenuAction::Recall;
    }
    // The one action that a recalled message keeps; a failed message has it even without a
    // sequence number.
    if (hasSeq || row->property("msgFailed").toBool()) out << MenuAction::DeleteForMe;
    if (live && hasSeq && kind != KCoin && list_->peerAllowsDelete) out << MenuAction::DeleteForBoth;
    if (list_->isGroup && live && hasSeq && mine) out << MenuAction::ReadMembers;
    if (live && hasSeq && !mine && list_->reportEnabled) out << MenuAction::Report;
    return out;
}

bool MessageActions::rowStillShown(const QString& key, const QPointer<QWidget>& row) const {
    // The key alone is not enough: if the list has rebuilt the row, the key leads to another
    // widget and the answer is false.
    return row && list_->rowOfKey(key) == row.data();
}

// ---------------------------------------------------------------- the menu

QMenu* MessageActions::buildMenu(const QString& key, QWidget* row) {
    const quint64 seq = row->property("msgSeq").toULongLong();
    const QList<MenuAction> actions = menuActionsFor(key);
    const bool reactions = seq != 0 && list_->isChannel;
    // A channel post can have a menu with nothing but the reactions, so an empty action list alone
    // does not end here.
    if (!reactions && actions.isEmpty()) return nullptr;

    QMenu* menu = makePopupMenu(list_, "messageMenu");
    // Polishing applies the style sheet, so it must come before the text colour for the icons is
    // read from the palette.
    menu->ensurePolished();
    const QColor iconColor = menu->palette().color(QPalette::Current, QPalette::WindowText);
    const qreal dpr = list_->devicePixelRatioF();
    QPointer<QWidget> rowGuard(row);

    if (reactions) {
        QMenu* sub = menu->addMenu(i18n_.tr(QStringLiteral("chat.react")));
        // The user's emoji is fixed when the menu is built and handed to reactTo, which compares
        // the choice with what the menu showed as checked.
        const QString current = list_->reactionsOf(seq).mine;
        for (const QString& emoji : allowedReactionEmoji()) {
            QAction* a = sub->addAction(emoji);
            a->setCheckable(true);
            a->setChecked(emoji == current);
            connect(a, &QAction::triggered, this,
                    [this, key, seq, emoji, current, rowGuard] { reactTo(key, seq, emoji, current, rowGuard); });
        }
        if (!actions.isEmpty()) menu->addSeparator();
    }
    for (int i = 0; i < actions.size(); ++i) {
        const MenuAction action = actions.at(i);
        // Comparing with the previous action puts a separator at each change of section and none
        // before the first action.
        if (i > 0 && menuSection(actions.at(i - 1)) != menuSection(action)) menu->addSeparator();
        QAction* a = menu->addAction(i18n_.tr(QString::fromLatin1(menuActionKey(action))));
        a->setData(static_cast<int>(action));
        connect(a, &QAction::triggered, this, [this, key, action, rowGuard] {
            if (rowStillShown(key, rowGuard)) performMenuAction(key, action);
        });
        const int icon = menuLineIcon(action);
        const bool firstOfMenu = i == 0 && !reactions;
        // Besides Favorite, an icon goes only to the very first entry. Copy has one in a plain
        // chat but none in a channel, where the reactions come first.
        if (icon >= 0 && (action == MenuAction::Favorite || firstOfMenu))
            a->setIcon(QIcon(renderLineIcon(icon, 16, iconColor, dpr, false)));
    }
    return menu;
}

bool MessageActions::showMessageMenu(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ContextMenu) return false;
    QWidget* bubble = bubbleOf(watched);
    if (!bubble || !bubble->parentWidget()) return false;
    QWidget* row = bubble->parentWidget();
    const QString key = row->property("msgKey").toString();
    const QPoint globalPos = static_cast<QContextMenuEvent*>(event)->globalPos();
    // The event counts as handled from here on, even if there turns out to be nothing to show.
    event->accept();
    QMenu* menu = buildMenu(key, row);
    if (!menu) return true;
    QPointer<MessageActions> self(this);
    QPointer<QMenu> guard(menu);
    menu_ = menu;
    emit menuAboutToRun(menu);
    // Receivers of the signal run arbitrary code and may have deleted the menu or this object, so
    // both are checked before exec.
    if (!self || !guard) return true;
    menu->exec(globalPos);
    // A logout can tear the list down while the menu runs.
    if (!self) return true;
    // The menu's parent is the long-lived list, so it is deleted now instead of piling up there.
    // If it is gone already the guard is null and the delete does nothing.
    delete guard.data();
    return true;
}

void MessageActions::reactTo(const QString& key, quint64 seq, const QString& emoji, const QString& current,
                             QWidget* row) {
    if (!list_->isChannel || !row || list_->rowOfKey(key) != row) return;
    // Choosing the emoji that is already set sends an empty string, which clears the reaction; any
    // other choice replaces it.
    emit list_->reactRequested(seq, emoji == current ? QString() : emoji);
}

void MessageActions::performMenuAction(const QString& key, MenuAction action) {
    QWidget* row = list_->rowOfKey(key);
    if (!row) return;
    MessageListView* v = list_;
    switch (action) {
    case MenuAction::Copy: {
        auto* label = row->findChild<MessageTextLabel*>(QStringLiteral("msgText"));
        // The whole source text goes to the clipboard only when copySelection returns false.
        if (!label || label->copySelection()) return;
        QGuiApplication::clipboard()->setText(label->sourceText());
        return;
    }
    case MenuAction::Quote: emit v->quoteRequested(key); return;
    case MenuAction::Recall: {
        // The menu can stay open past the limit. A message 119 seconds old when the menu opened
        // and picked 5 seconds later is over the two minutes, so the user is told instead of the
        // click having no effect.
        if (v->convId.startsWith(QLatin1String("s_")) && row->property("msgMine").toBool() &&
            !row->property("msgRecalled").toBool() &&
            clock_() - row->property("msgTime").toLongLong() > kShortRecallLimitMs) {
            emit v->recallExpired();
            return;
        }
        // The remaining conditions, such as a permission withdrawn in the meantime, are tested
        // again by working out the actions anew.
        if (menuActionsFor(key).contains(MenuAction::Recall)) emit v->recallRequested(key);
        return;
    }
    case MenuAction::Edit: emit v->editMessageRequested(key); return;
    case MenuAction::DeleteForMe: emit v->deleteRequested(key); return;
    case MenuAction::DeleteForBoth:
        if (menuActionsFor(key).contains(MenuAction::DeleteForBoth)) confirmDeleteForBoth(key, row);
        return;
    case MenuAction::ReadMembers: emit v->readMembersRequested(key); return;
    case MenuAction::Forward: emit v->forwardRequested(key); return;
    case MenuAction::MultiSelect: v->setSelecting(true, key); return;
    case MenuAction::Favorite: emit v->favoriteRequested(key); return;
    case MenuAction::AddSticker: emit v->addStickerRequested(key); return;
    case MenuAction::SaveAs: emit v->saveAsRequested(key); return;
    case MenuAction::Pin:
    case MenuAction::Unpin: {
        const quint64 seq = row->property("msgSeq").toULongLong();
        if (seq != 0) emit v->pinRequested(seq, action == MenuAction::Pin);
        return;
    }
    case MenuAction::VoiceToText: emit v->toTextRequested(key); return;
    case MenuAction::HideTranscript: emit v->hideTextRequested(key); return;
    case MenuAction::ZoomRead: {
        if (auto* label = row->findChild<MessageTextLabel*>(QStringLiteral("msgText"))) openReader(label);
        return;
    }
    case MenuAction::Remind:
    case MenuAction::RemindCancel: emit v->remindRequested(key, action == MenuAction::Remind); return;
    case MenuAction::Translate: emit v->translateRequested(key); return;
    case MenuAction::HideTranslation: emit v->hideTranslationRequested(key); return;
    case MenuAction::Report: emit v->reportRequested(key); return;
    }
}

void MessageActions::confirmDeleteForBoth(const QString& key, QWidget* row) {
    auto* box = new QMessageBox(list_);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(i18n_.tr(QStringLiteral("chat.delete_for_both")));
    box->setText(i18n_.tr(QStringLiteral("chat.delete_both_warning")));
    box->setStandardButtons(QMessageBox::NoButton);
    box->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* cancel = box->addButton(i18n_.tr(QStringLiteral("common.cancel")), QMessageBox::RejectRole);
    QPushButton* remove = box->addButton(i18n_.tr(QStringLiteral("chat.delete_for_both")), QMessageBox::DestructiveRole);
    // Cancel is both the default and the escape button, so neither Enter nor Escape deletes
    // anything by accident.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    QPointer<QWidget> rowGuard(row);
    QPointer<QPushButton> removeGuard(remove);
    // The chat goes on while the box is open. The row, its key and the permission are therefore
    // checked again at the click, and a message recalled meanwhile is not reported for deletion.
    connect(box, &QMessageBox::buttonClicked, this, [this, key, rowGuard, removeGuard](QAbstractButton* clicked) {
        if (!removeGuard || clicked != removeGuard.data()) return;
        if (!rowStillShown(key, rowGuard)) return;
        if (!menuActionsFor(key).contains(MenuAction::DeleteForBoth)) return;
        emit list_->deleteBothConfirmed(key);
    });
    deleteBox_ = box;
    box->setWindowModality(Qt::WindowModal);
    // open() returns at once and the answer comes through buttonClicked. The box deletes itself on
    // closing, which also resets deleteBox_ to null.
    box->open();
}

// ---------------------------------------------------------------- clicks

bool MessageActions::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // The content widget is only observed. A polished child has its name and can be attached
    // directly, while one just added has to wait for attachLater.
    if (watched == content_) {
        if (type == QEvent::ChildPolished || type == QEvent::ChildAdded) {
            auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child());
            if (child && type == QEvent::ChildPolished && isNamed(child, "messageRow")) attachRow(child);
            else if (child && type == QEvent::ChildAdded) attachLater(child);
        }
        return false;
    }
    if (type == QEvent::ChildPolished) {
        // Every widget polishes before it first shows: a part made later is attached here.
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) attachLatePart(child);
        return false;
    }
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                       type == QEvent::MouseButtonDblClick;
    // While selecting the list takes every click on a row itself.
    if (mouse && list_->isSelecting()) return false;
    // The icon depends on whether the background is dark, so it is renewed here; the event is not
    // consumed by this step.
    if (type == QEvent::PaletteChange && isNamed(watched, "messageRow") &&
        watched->property("msgMedia").toInt() == KFile)
        refreshFileIcon(static_cast<QWidget*>(watched));
    // The first handler that returns true consumes the event. The avatar comes first so that its
    // own context menu is tried before the message menu.
    if (handleAvatarEvent(watched, event)) return true;
    if (handleBubbleDoubleClick(watched, event)) return true;
    if (handleRowClick(watched, event)) return true;
    return showMessageMenu(watched, event);
}

void MessageActions::refreshFileIcon(QWidget* row) {
    auto* icon = row->findChild<QLabel*>(QStringLiteral("msgFileIcon"));
    auto* text = row->findChild<MessageTextLabel*>(QStringLiteral("msgText"));
    // An icon label marked as showing a thumbnail keeps its picture.
    if (!icon || !text || icon->property("fileThumb").toBool()) return;
    setFileIcon(icon, text->sourceText(), row->palette().color(QPalette::Current, QPalette::Window).lightness() < 128);
}

bool MessageActions::handleAvatarEvent(QObject* watched, QEvent* event) {
    if (!isNamed(watched, "msgAvatar")) return false;
    auto* avatar = static_cast<QWidget*>(watched);
    const QString senderId = avatar->property("senderId").toString();
    if (senderId.isEmpty()) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // Qt sends press, release, double click, release. The second press arrives as the double
        // click, so this reset does not wipe the mark before the last release needs it.
        avatarDoubleClickSeen_ = false;
        return false;
    case QEvent::MouseButtonDblClick: {
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
        // The first release of the pair has started the timer; stopping it keeps the single click
        // from being reported too.
        avatarClickTimer_.stop();
        avatarDoubleClickSeen_ = true;
        if (list_->isPersonOrGroup) {
            shakeAvatar(avatar);
            emit list_->avatarDoubleClicked(senderId);
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !avatar->rect().contains(roundedPos(mouse))) return false;
        // This is the release that ends a double click, and it must not count as another single
        // click.
        if (avatarDoubleClickSeen_) {
            avatarDoubleClickSeen_ = false;
            return true;
        }
        if (list_->isPersonOrGroup) {
            pendingAvatarUser_ = senderId;
            // The click is held back for the double click interval: with 400 ms, a second press
            // after 250 ms stops the timer and just the double click is reported. Where double
            // clicks have no meaning the signal goes out at once below.
            avatarClickTimer_.start(QApplication::doubleClickInterval());
            return true;
        }
        emit list_->avatarClicked(senderId);
        return true;
    }
    case QEvent::ContextMenu: {
        const QString name = avatar->property("senderName").toString();
        event->accept();
        // Without a possible mention there is no menu, yet the event still ends here, so no other
        // menu opens over the avatar.
        if (avatar->property("mine").toBool() || name.isEmpty() || !list_->canMention || !list_->canMention())
            return true;
        QMenu* menu = makePopupMenu(list_, "roundMenu");
        QAction* a = menu->addAction(escapeMenuText(QLatin1Char('@') + name));
        a->setObjectName(QStringLiteral("avatarMention"));
        // The menu text has its "&" doubled, while the signal carries the name as it is: "A&B" is
        // listed as "@A&&B" and sent as "A&B".
        connect(a, &QAction::triggered, list_, [v = list_, senderId, name] { emit v->mentionRequested(senderId, name); });
        QPointer<MessageActions> self(this);
        QPointer<QMenu> guard(menu);
        menu_ = menu;
        emit menuAboutToRun(menu);
        if (!self || !guard) return true;
        menu->exec(static_cast<QContextMenuEvent*>(event)->globalPos());
        if (!self) return true;
        delete guard.data();
        return true;
    }
    default:
        return false;
    }
}

void MessageActions::shakeAvatar(QWidget* avatar) {
    if (!avatar) return;
    const QPoint origin = avatar->pos();
    QPointer<QWidget> guard(avatar);
    auto* animation = new QVariantAnimation(avatar);
    animation->setDuration(320);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    QObject::connect(animation, &QVariantAnimation::valueChanged, avatar, [guard, origin](const QVariant& value) {
        if (!guard) return;
        const double v = value.toDouble();
        // Two full swings that fade from 4 pixels to none. At v = 0.125 the sine is 1 and the
        // shift 3.5, rounded to 4; at v = 0.375 it is -2.5, rounded to -3.
        const double dx = 4.0 * (1.0 - v) * std::sin(4.0 * M_PI * v);
        guard->move(origin.x() + int(std::lround(dx)), origin.y());
    });
    QObject::connect(animation, &QVariantAnimation::finished, avatar, [guard, origin] {
        if (guard) guard->move(origin);
    });
    // The animation frees itself when done, and as a child of the avatar it also goes when the
    // avatar is deleted midway.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool MessageActions::handleBubbleDoubleClick(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonDblClick) return false;
    if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
    QWidget* bubble = bubbleOf(watched);
    if (!bubble) return false;
    // Double clicks on the text and the picture stay with those widgets; the rest of the bubble
    // selects the whole text.
    if (isNamed(watched, "msgText") || isNamed(watched, "msgImage")) return false;
    auto* label = bubble->findChild<MessageTextLabel*>(QStringLiteral("msgText"));
    if (!label) return false;
    label->selectAll();
    label->setFocus(Qt::MouseFocusReason);
    return true;
}

bool MessageActions::handleRowClick(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    // A click counts on release, and dragging off the widget before letting go cancels it.
    const bool inside = widget->rect().contains(roundedPos(mouse));
    if (isNamed(widget, "msgState")) {
        if (mouse->button() != Qt::LeftButton || widget->property("state").toString() != QLatin1String("failed"))
            return false;
        if (!inside || !widget->parentWidget()) return false;
        // The key is read from the direct parent, so the state mark has to remain an immediate
        // child of the row.
        emit list_->retryRequested(widget->parentWidget()->property("msgKey").toString());
        return true;
    }
    QWidget* bubble = bubbleOf(widget);
    if (mouse->button() != Qt::LeftButton || !bubble || !inside || !bubble->parentWidget()) return false;
    QWidget* row = bubble->parentWidget();
    const QString key = row->property("msgKey").toString();
    // Tested before the opening rule, so that a failed message is sent again from its meta line.
    if (isNamed(widget, "msgMeta") && widget->property("state").toString() == QLatin1String("failed")) {
        emit list_->retryRequested(key);
        return true;
    }
    if (isNamed(widget, "msgComments")) {
        emit list_->commentsRequested(row->property("msgSeq").toULongLong());
        return true;
    }
    if (isNamed(widget, "msgDiscuss")) {
        emit list_->discussionRequested(row->property("msgSeq").toULongLong());
        return true;
    }
    if (isNamed(widget, "msgQuote")) {
        // This sends the number of the quoted message, not that of the row.
        emit list_->quoteClicked(row->property("msgQuoteSeq").toULongLong());
        return true;
    }
    const int kind = row->property("msgMedia").toInt();
    bool opens = false;
    if (kind == KImage) opens = isNamed(widget, "msgImage");
    else if ((kind >= 2 && kind <= 8) || kind == KLink) opens = !isNamed(widget, "msgMeta");
    if (!opens) return false;
    const bool repeated = lastOpenKey_ == key && lastOpenTimer_.isValid() && lastOpenTimer_.elapsed() <= 999;
    lastOpenKey_ = key;
    // The timer restarts on swallowed clicks too, so clicks on the same message at 0, 800 and 1600
    // ms open it once. A click on another message opens at once because the key differs.
    lastOpenTimer_.restart();
    if (!repeated) emit list_->openRequested(key);
    return true;
}

}  // namespace pellumo::desktop
