/*
 * Follows the message list: its selectingChanged signal swaps the bar with the composer, and
 * selectionChanged updates the count and the enabled buttons. Button handlers read the chosen keys
 * from the list and pass them on through the panel's signals. The same widget serves ordinary and
 * report selection, told apart by reportMode_, which has to be set before selecting starts and is
 * cleared when it ends.
 */
#include "desktop/chat/actions/selection_bar.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

#include "desktop/chat/composer/voice_record_bar.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/chat/panel/icon_text_button.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"

namespace pellumo::desktop {

// The list is taken from the panel here and kept, so the panel must already have it; i18n is held
// by reference and must outlive the bar.
SelectionBar::SelectionBar(const I18n& i18n, ChatPanel* panel)
    : QFrame(panel), i18n_(i18n), panel_(panel), list_(panel->messageList()) {
    setObjectName(QStringLiteral("selectionBar"));
    setFixedHeight(130);
    hide();
    countLabel_ = new QLabel(this);
    countLabel_->setObjectName(QStringLiteral("editBarLabel"));
    countLabel_->setTextFormat(Qt::PlainText);
    countLabel_->hide();

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Adds to the row in call order, which keeps buttons_ in the order seen on screen.
    const auto add = [&](int icon, const char* key, const char* name, void (SelectionBar::*slot)()) {
        QWidget* b = makeButton(icon, key, name, slot);
        row->addWidget(b, 0, Qt::AlignTop);
        return b;
    };
    buttons_ << add(60, "chat.forward_one_by_one", nullptr, &SelectionBar::forwardOneByOne);
    buttons_ << add(72, "chat.forward_merged", nullptr, &SelectionBar::forwardMerged);
    copyButton_ = add(71, "chat.copy", "copySelectedButton", &SelectionBar::copySelectedMessages);
    buttons_ << copyButton_;
    favoriteButton_ = add(68, "chat.favorite", "favoriteSelectedButton", &SelectionBar::favorite);
    buttons_ << favoriteButton_;
    saveButton_ = add(59, "me.save", "saveSelectedButton", &SelectionBar::save);
    buttons_ << saveButton_;
    buttons_ << add(73, "chat.delete", nullptr, &SelectionBar::remove);
    // A copy taken before the report button is appended: these six are hidden in report mode,
    // while buttons_ goes on to hold all seven.
    commonButtons_ = buttons_;
    reportButton_ = add(42, "report.entry", "reportSelectedButton", &SelectionBar::report);
    reportButton_->hide();
    buttons_ << reportButton_;
    row->addStretch(1);

    cancel_ = new QPushButton(this);
    cancel_->setObjectName(QStringLiteral("selectionCancel"));
    cancel_->setFlat(true);
    // Clicking cancel does not take the keyboard focus from where it is.
    cancel_->setFocusPolicy(Qt::NoFocus);
    cancel_->setCursor(Qt::PointingHandCursor);
    cancel_->setFixedSize(24, 24);
    setButtonLineIcon(cancel_, 41, 14);
    refreshCancelTip();
    connect(cancel_, &QPushButton::clicked, this, &SelectionBar::leave);
    auto* cancelColumn = new QVBoxLayout;
    cancelColumn->setContentsMargins(0, 12, 0, 0);
    cancelColumn->addWidget(cancel_);
    cancelColumn->addStretch();
    row->addLayout(cancelColumn);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 40, 5, 0);
    outer->setSpacing(0);
    outer->addLayout(row);
    outer->addStretch();
    // The label is in no layout. It sits in the 40-pixel top margin, so refreshSelectionBar must
    // resize it after each text change.
    countLabel_->move(12, 8);

    connect(list_, &MessageListView::reportRequested, this, &SelectionBar::startReportSelection);
    // Connected before refreshCancelTip because slots run in connection order: the tip reads
    // reportMode_, which applySelectingMode clears when selecting ends.
    connect(list_, &MessageListView::selectingChanged, this, &SelectionBar::applySelectingMode);
    connect(list_, &MessageListView::selectingChanged, this, &SelectionBar::refreshCancelTip);
    connect(list_, &MessageListView::selectionChanged, this, &SelectionBar::refreshSelectionBar);
    connect(list_, &MessageListView::selectLimitReached, this, [this] {
        panel_->showToast(i18n_.trCount(QStringLiteral("chat.select_limit"), list_->selectLimit,
                                   {{QStringLiteral("count"), QString::number(list_->selectLimit)}}));
    });
    panel->installSelectionBar(this);
    // The bar starts hidden whatever installing it did; applySelectingMode shows it.
    hide();
}

QWidget* SelectionBar::makeButton(int iconId, const char* textKey, const char* objectName,
                                  void (SelectionBar::*onClick)()) {
    auto* b = new IconTextButton(i18n_.tr(QString::fromLatin1(textKey)), iconId, this);
    if (objectName) b->setObjectName(QLatin1String(objectName));
    connect(b, &QPushButton::clicked, this, onClick);
    return b;
}

// Finds hidden buttons too, and returns null when no button has the name.
QWidget* SelectionBar::button(const char* objectName) const {
    for (QWidget* b : buttons_)
        if (b->objectName() == QLatin1String(objectName)) return b;
    return nullptr;
}

// Only tells the list to stop; hiding the bar and restoring the composer follow from its
// selectingChanged signal.
void SelectionBar::leave() { list_->setSelecting(false, QString()); }

// This handler and the next three do not end selecting themselves; favorite, report and a
// successful copy do.
void SelectionBar::forwardOneByOne() { emit panel_->forwardSelected(list_->selectedKeys(), false); }
void SelectionBar::forwardMerged() { emit panel_->forwardSelected(list_->selectedKeys(), true); }
void SelectionBar::save() { emit panel_->saveSelected(list_->selectedKeys()); }
void SelectionBar::remove() { emit panel_->deleteSelected(list_->selectedKeys()); }

void SelectionBar::favorite() {
    // The keys are read before leaving, since ending the selection may clear them in the list.
    const QStringList keys = list_->selectedKeys();
    leave();
    emit panel_->favoriteSelectionRequested(keys);
}

void SelectionBar::report() {
    const QStringList keys = list_->selectedKeys();
    leave();
    emit panel_->reportSelected(keys);
}

void SelectionBar::copySelectedMessages() {
    const QString text = list_->selectedText();
    // With nothing to copy, the selection stays as it is and no notice appears.
    if (text.isEmpty()) return;
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    leave();
    panel_->showToast(i18n_.tr(QStringLiteral("common.copied")));
}

// The order matters. Ending a running selection first can call applySelectingMode(false), which
// clears reportMode_ and restores the limit of 99, so the flag and the limit of 20 are set after
// it and before selecting starts again with this message.
void SelectionBar::startReportSelection(const QString& key) {
    list_->setSelecting(false, QString());
    reportMode_ = true;
    list_->selectLimit = kReportLimit;
    list_->setSelecting(true, key);
}

void SelectionBar::applySelectingMode(bool on) {
    if (on) {
        for (QWidget* b : commonButtons_) b->setVisible(!reportMode_);
        // Overrides the loop above: in ordinary mode with favourites disabled, the loop shows this
        // button and this line hides it again.
        favoriteButton_->setVisible(!reportMode_ && list_->favoritesEnabled);
        reportButton_->setVisible(reportMode_);
        countLabel_->setVisible(reportMode_);
        // A recording in progress is cancelled, because the composer is about to be hidden.
        if (VoiceRecordBar* voice = panel_->voiceBar()) voice->cancel();
        show();
        panel_->setComposerVisible(false);
        panel_->updateMentionList(false, QString());
        return;
    }
    // Back to the ordinary defaults, so that the next selection is not limited to 20 messages.
    reportMode_ = false;
    list_->selectLimit = kLimit;
    for (QWidget* b : commonButtons_) b->show();
    favoriteButton_->setVisible(list_->favoritesEnabled);
    reportButton_->hide();
    countLabel_->hide();
    hide();
    panel_->setComposerVisible(true);
}

void SelectionBar::refreshCancelTip() {
    const QString tip = i18n_.tr(reportMode_ ? QStringLiteral("common.cancel") : QStringLiteral("chat.cancel_multi_select"));
    cancel_->setToolTip(tip);
    cancel_->setAccessibleName(tip);
}

void SelectionBar::refreshSelectionBar(int count) {
    const QString selected =
        i18n_.trCount(QStringLiteral("chat.selected_count"), count, {{QStringLiteral("count"), QString::number(count)}});
    // Report mode puts the limit before the count: with 3 chosen, the text is the prompt with 20,
    // a middle dot, then the text for 3 selected.
    if (reportMode_) {
        countLabel_->setText(i18n_.tr(QStringLiteral("report.choose_messages"),
                                      {{QStringLiteral("count"), QString::number(kReportLimit)}}) +
                             QStringLiteral(" \u00B7 ") + selected);
    } else {
        countLabel_->setText(selected);
    }
    countLabel_->adjustSize();
    // Sets every button by the count first; copy and save are then narrowed. With 2 messages
    // chosen that have no text but 1 media item, copy is disabled and save stays enabled.
    for (QWidget* b : buttons_) b->setEnabled(count > 0);
    copyButton_->setEnabled(!list_->selectedText().isEmpty());
    saveButton_->setEnabled(list_->selectedMediaCount() > 0);
}

}  // namespace pellumo::desktop
