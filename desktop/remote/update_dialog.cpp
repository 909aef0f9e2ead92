/*
 * Shows one update offer and moves through four views: offer, downloading, ready and failed. The
 * owner drives it through setProgress, showReady and showFailure, which set the status text and
 * then let setState choose the visible widgets. Clicks and closing go back out as signals, and no
 * download or installation is done here. A forced offer drops every way to put it off: the later
 * and background buttons, the close button, Escape and close events.
 */
#include "desktop/remote/update_dialog.h"

#include "desktop/host/text_bounds.h"
#include "desktop/remote/app_updater.h"
#include "desktop/ui/i18n.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>

namespace pellumo::desktop {
namespace {

constexpr int kWidth = 400;
constexpr int kNotesMaxHeight = 220;
constexpr int kProgressHeight = 6;

QLabel* wrappedLabel(const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    return label;
}

}  // namespace

UpdateDialog::UpdateDialog(const UpdateInfo& info, const I18n& i18n, QWidget* parent)
    : QDialog(parent), info_(info), i18n_(i18n)
{
    setObjectName(QStringLiteral("updateDialog"));
    const QString title = i18n_.tr(QStringLiteral("update.new_title"), {{QStringLiteral("version"), info_.version}});
    setWindowTitle(title);
    setFixedWidth(kWidth);
    if (info_.force) {
        // CustomizeWindowHint turns off the default title bar hints so that the close button can
        // be taken away. This only changes the frame; closeEvent and keyPressEvent refuse the
        // other ways of closing.
        setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint);
        setWindowModality(Qt::ApplicationModal);
    }

    title_ = wrappedLabel(QStringLiteral("contactName"), this);
    title_->setText(title);
    forcedNote_ = wrappedLabel(QStringLiteral("contactSub"), this);
    forcedNote_->setText(i18n_.tr(QStringLiteral("update.forced")));
    forcedNote_->setVisible(info_.force);

    notesArea_ = new QScrollArea(this);
    notesArea_->setObjectName(QStringLiteral("updateNotesArea"));
    notesArea_->setFrameShape(QFrame::NoFrame);
    notesArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    notesArea_->setWidgetResizable(true);
    notesArea_->setMaximumHeight(kNotesMaxHeight);
    notes_ = wrappedLabel(QStringLiteral("updateNotes"), this);
    // Release notes come from the server: never read as markup.
    notes_->setTextFormat(Qt::PlainText);
    // Blank notes get a default text, and long ones are cut to kShownNotesLimit before layout; the
    // scroll area then limits the height on screen.
    notes_->setText(info_.notes.isEmpty() ? i18n_.tr(QStringLiteral("update.default_notes"))
                                          : clippedText(info_.notes, kShownNotesLimit));
    notes_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    notes_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notesArea_->setWidget(notes_);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("updateProgress"));
    progress_->setRange(0, 100);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(kProgressHeight);
    status_ = wrappedLabel(QStringLiteral("contactSub"), this);

    later_ = new QPushButton(i18n_.tr(QStringLiteral("update.later")), this);
    later_->setObjectName(QStringLiteral("updateLater"));
    background_ = new QPushButton(i18n_.tr(QStringLiteral("update.background")), this);
    background_->setObjectName(QStringLiteral("updateBackground"));
    updateNow_ = addPrimaryButton(QStringLiteral("update.now"), "updateNow");
    install_ = addPrimaryButton(QStringLiteral("update.install"), "updateInstall");
    retry_ = addPrimaryButton(QStringLiteral("update.retry"), "updateRetry");

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    for (QPushButton* button : {later_, background_, updateNow_, install_, retry_})
        buttons->addWidget(button);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(title_);
    layout->addWidget(forcedNote_);
    layout->addWidget(notesArea_);
    layout->addWidget(progress_);
    layout->addWidget(status_);
    layout->addLayout(buttons);

    connect(updateNow_, &QPushButton::clicked, this, &UpdateDialog::updateRequested);
    connect(retry_, &QPushButton::clicked, this, &UpdateDialog::updateRequested);
    connect(install_, &QPushButton::clicked, this, &UpdateDialog::installRequested);
    // hide() sends no close event, so laterRequested goes out once. close() would run closeEvent,
    // which emits the same signal in the Offer and Failed states.
    connect(later_, &QPushButton::clicked, this, [this] {
        emit laterRequested();
        hide();
    });
    connect(background_, &QPushButton::clicked, this, [this] {
        emit backgroundRequested();
        hide();
    });

    // This has to come last: setState dereferences the buttons, the progress bar and the status
    // label, all of which must exist by then.
    setState(Offer);
}

// The three primary buttons share one object name, so the updateRole property is what tells them
// apart. Push buttons in a QDialog are autoDefault unless told otherwise; clearing both flags
// keeps the dialog from choosing one of these as the button that Enter presses.
QPushButton* UpdateDialog::addPrimaryButton(const QString& textKey, const char* role)
{
    auto* button = new QPushButton(i18n_.tr(textKey), this);
    button->setObjectName(QStringLiteral("primaryButton"));
    button->setProperty("updateRole", QString::fromLatin1(role));
    button->setDefault(false);
    button->setAutoDefault(false);
    return button;
}

// Derives all visibility from the state and the force flag, so no view depends on the one before
// it. A forced offer shows only updateNow_ at first, no button at all while downloading, install_
// when ready and retry_ after a failure.
void UpdateDialog::setState(State state)
{
    state_ = state;
    const bool mayPutOff = !info_.force;
    later_->setVisible(mayPutOff && (state == Offer || state == Failed));
    updateNow_->setVisible(state == Offer);
    background_->setVisible(mayPutOff && state == Downloading);
    install_->setVisible(state == Ready);
    retry_->setVisible(state == Failed);
    progress_->setVisible(state == Downloading);
    status_->setVisible(state != Offer);
    // The width is fixed, so this fits the height to the widgets that are now visible.
    adjustSize();
}

// A negative percent gives the bar the range 0 to 0, which Qt draws as a busy indicator. Otherwise
// the normal range is put back first and the value is capped: 130 shows as 100 in both the bar and
// the text.
void UpdateDialog::setProgress(int percent)
{
    if (percent < 0) {
        progress_->setRange(0, 0);
        status_->setText(i18n_.tr(QStringLiteral("update.downloading_plain")));
    } else {
        const int shown = qMin(percent, 100);
        progress_->setRange(0, 100);
        progress_->setValue(shown);
        status_->setText(
            i18n_.tr(QStringLiteral("update.downloading"), {{QStringLiteral("percent"), QString::number(shown)}}));
    }
    // Repeated reports skip the visibility and size work. From any other state a report switches
    // to Downloading, which is also how a retry leaves the Failed view.
    if (state_ != Downloading)
        setState(Downloading);
}

void UpdateDialog::showReady()
{
    status_->setText(i18n_.tr(QStringLiteral("update.ready")));
    setState(Ready);
}

// Verify gets its own text; every other reason is shown as a failed download.
void UpdateDialog::showFailure(int reason)
{
    status_->setText(i18n_.tr(reason == AppUpdater::Verify ? QStringLiteral("update.verify_failed")
                                                           : QStringLiteral("update.download_failed")));
    setState(Failed);
}

// Closing counts as the answer that fits the state: later for Offer and Failed, background for
// Downloading. Ready closes without a signal. A forced dialog ignores the event, so a close() call
// from code does not shut it either.
void UpdateDialog::closeEvent(QCloseEvent* event)
{
    if (info_.force) {
        event->ignore();
        return;
    }
    if (state_ == Offer || state_ == Failed)
        emit laterRequested();
    else if (state_ == Downloading)
        emit backgroundRequested();
    QDialog::closeEvent(event);
}

void UpdateDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel)) {
        // Escape would reject() the dialog without a close event; go through the close rules.
        if (!info_.force)
            close();
        // The key is accepted even when a forced dialog stays open, so it never reaches QDialog's
        // own Escape handling.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace pellumo::desktop
