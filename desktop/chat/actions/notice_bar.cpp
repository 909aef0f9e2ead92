/*
 * Shows one bounded text in two forms, a scrolling line and a wrapped label below it, one visible
 * at a time. setNotice stores the cut text and folds the bar, a left click flips the fold, and
 * both go through refresh, which sets the children from text_ and expanded_. Without text the
 * whole bar is hidden.
 */
#include "desktop/chat/actions/notice_bar.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>

#include "desktop/chat/actions/notice_ticker.h"
#include "desktop/host/text_bounds.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/plain_text_labels.h"

namespace pellumo::desktop {

namespace {

// What the bar shows of a notice, opened: some screens of text.
constexpr qsizetype kNoticeUnits = 4 * kParagraphTextLimit;
constexpr qsizetype kNoticeLines = 4 * kParagraphLines;

}  // namespace

NoticeBar::NoticeBar(const I18n& i18n, QWidget* parent) : QWidget(parent), i18n_(&i18n) {
    setObjectName(QStringLiteral("noticeBar"));
    setAttribute(Qt::WA_StyledBackground);
    setCursor(Qt::PointingHandCursor);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(12, 4, 12, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(1, 1);
    titleLabel_ = new QLabel(i18n.tr(QStringLiteral("group.notice")), this);
    titleLabel_->setObjectName(QStringLiteral("noticeBarTitle"));
    ticker_ = new NoticeTicker(this);
    arrowLabel_ = new QLabel(QStringLiteral("\u25BE"), this);
    arrowLabel_->setObjectName(QStringLiteral("noticeBarArrow"));
    fullLabel_ = new QLabel(this);
    fullLabel_->setObjectName(QStringLiteral("noticeBarFull"));
    fullLabel_->setTextFormat(Qt::PlainText);
    fullLabel_->setWordWrap(true);
    // Clicks on the opened text must reach the bar, whose release handler folds it again.
    fullLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    fullLabel_->hide();
    grid->addWidget(titleLabel_, 0, 0);
    grid->addWidget(ticker_, 0, 1);
    grid->addWidget(arrowLabel_, 0, 2);
    grid->addWidget(fullLabel_, 1, 0, 1, 3);
    hide();
}

void NoticeBar::setNotice(const QString& text) {
    // Members' text of any length: the bar, scrolling or opened, shows a bounded prefix.
    const QString trimmed = previewParagraphs(text.trimmed(), kNoticeUnits, kNoticeLines);
    // Compares the cut forms, so a change beyond the limits neither folds an opened bar nor
    // restarts the scrolling.
    if (trimmed == text_) return;
    text_ = trimmed;
    expanded_ = false;
    refresh();
}

void NoticeBar::refresh() {
    setVisible(!text_.isEmpty());
    if (text_.isEmpty()) {
        // Clearing the text also stops the ticker's timer; fullLabel_ keeps its old text, hidden
        // with the bar.
        ticker_->setText(QString());
        return;
    }
    // One line that scrolls: a bounded prefix of it.
    ticker_->setText(previewLine(text_, kParagraphTextLimit));
    // Hiding the ticker stops its timer and resets its offset, so folding starts the line from its
    // beginning.
    ticker_->setVisible(!expanded_);
    fullLabel_->setText(text_);
    fullLabel_->setVisible(expanded_);
    arrowLabel_->setText(expanded_ ? QStringLiteral("\u25B4") : QStringLiteral("\u25BE"));
    // The announcement is group members' text: never markup.
    setToolTip(expanded_ ? QString() : plainToRichText(text_));
}

void NoticeBar::mouseReleaseEvent(QMouseEvent* event) {
    // A press dragged off the bar and released outside does not toggle it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && !text_.isEmpty()) {
        expanded_ = !expanded_;
        refresh();
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace pellumo::desktop
