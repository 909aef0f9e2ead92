#include "desktop/chat/actions/pin_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>

#include <algorithm>

#include "desktop/chat/actions/menu_action.h"
#include "desktop/host/text_bounds.h"
#include "desktop/ui/eliding_label.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/plain_text_labels.h"
#include "desktop/ui/reading_direction.h"

namespace pellumo::desktop {

PinBar::PinBar(const I18n& i18n, QWidget* parent) : QWidget(parent), i18n_(&i18n) {
    setObjectName(QStringLiteral("pinBar"));
    setAttribute(Qt::WA_StyledBackground);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    setLeadingMargins(layout, this, 12, 4, 8, 4);
    layout->setSpacing(8);
    iconLabel_ = new QLabel(this);
    iconLabel_->setObjectName(QStringLiteral("pinBarIcon"));
    // The text ends in "…" where the bar is too narrow; its tool tip tells the whole pin always.
    textLabel_ = new ElidingLabel(this);
    textLabel_->setObjectName(QStringLiteral("pinBarText"));
    textLabel_->setOwnToolTip(true);
    textLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    alignToLeadingEdge(textLabel_);
    setLabelLineIcon(iconLabel_, 4, 14, textLabel_);
    listButton_ = new QToolButton(this);
    listButton_->setObjectName(QStringLiteral("pinBarList"));
    listButton_->setAutoRaise(true);
    listButton_->setPopupMode(QToolButton::InstantPopup);
    menu_ = new QMenu(listButton_);
    listButton_->setMenu(menu_);
    layout->addWidget(iconLabel_, 0);
    layout->addWidget(textLabel_, 1);
    layout->addWidget(listButton_, 0);
    hide();
}

QLabel* PinBar::textLabel() const { return textLabel_; }

QString PinBar::menuText(const QString& text) { return escapeMenuText(shortenText(text, kMenuTextUnits)); }

void PinBar::setPins(const QList<Entry>& pins, bool canUnpin, qsizetype count) {
    entries_ = pins.mid(0, kMenuPins);
    count_ = std::max(count, pins.size());
    canUnpin_ = canUnpin;
    setVisible(!pins.isEmpty());
    if (pins.isEmpty()) return;
    listButton_->setText(i18n_->trCount(QStringLiteral("chat.pin_count"), count_,
                                        {{QStringLiteral("count"), QString::number(count_)}}) +
                         QStringLiteral(" \u25BE"));
    listButton_->setVisible(count_ > 1 || canUnpin);
    // Pin texts carry member names and message text: never markup.
    textLabel_->setToolTip(plainToRichText(pins.first().text));
    rebuildMenu();
    refreshText();
}

void PinBar::rebuildMenu() {
    // clear() leaves the submenus the menu made; the last build's unpin list goes with them (later,
    // as it may be open while the pins change).
    for (QMenu* sub : menu_->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) sub->deleteLater();
    menu_->clear();
    for (const Entry& entry : entries_) {
        const quint64 seq = entry.seq;
        connect(menu_->addAction(menuText(entry.text)), &QAction::triggered, this, [this, seq] { emit jumpRequested(seq); });
    }
    if (!canUnpin_) return;
    menu_->addSeparator();
    QMenu* unpin = menu_->addMenu(i18n_->tr(QStringLiteral("chat.unpin")));
    for (const Entry& entry : entries_) {
        const quint64 seq = entry.seq;
        connect(unpin->addAction(menuText(entry.text)), &QAction::triggered, this, [this, seq] { confirmUnpin(seq); });
    }
}

void PinBar::refreshText() {
    // The sender's name stays whole where it fits, the message giving way first.
    if (entries_.isEmpty()) textLabel_->setFullText(QString());
    else textLabel_->setFullText(entries_.first().text, entries_.first().nameLength);
}

void PinBar::confirmUnpin(quint64 seq) {
    // On the heap: a logout may delete the bar, and the box with it, while the question runs.
    auto* box = new QMessageBox(QMessageBox::Question, i18n_->tr(QStringLiteral("chat.unpin")),
                                i18n_->tr(QStringLiteral("chat.unpin_confirm")), QMessageBox::Yes | QMessageBox::Cancel,
                                this);
    box->setDefaultButton(QMessageBox::Cancel);
    QPointer<PinBar> self(this);
    QPointer<QMessageBox> guard(box);
    emit confirmationShown(box);
    if (!self || !guard) return;
    const int answer = box->exec();
    if (!self) return;
    delete guard.data();
    if (answer == QMessageBox::Yes) emit unpinRequested(seq);
}

void PinBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !entries_.isEmpty()) emit jumpRequested(entries_.first().seq);
    QWidget::mouseReleaseEvent(event);
}


}  // namespace pellumo::desktop
