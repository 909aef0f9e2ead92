/*
 * Tests the update dialog, first on its own and then joined to a real updater that downloads from
 * a local test server. The dialog moves between offer, downloading, ready and failed when its
 * methods are called, and it answers clicks and closing with signals. The fixture opens it on
 * screen, records the four signals and reports the visible parts as one string, so most tests
 * drive a state and compare that string. A forced offer gets its own checks, because it must not
 * be closed or put off.
 */
#include "desktop/remote/update_dialog.h"

#include "desktop/host/api_client.h"
#include "desktop/remote/app_updater.h"
#include "desktop/ui/app_style_sheet.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/theme_palette.h"
#include "tests/desktop/remote/updater_test_support.h"
#include "tests/support/test_peer.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace pellumo::desktop {
namespace {

// A complete offer whose address and hash are mere placeholders in form; the flow tests replace
// both before anything is downloaded. The notes contain a line break so that tests can see it
// survive.
UpdateInfo offer(bool force = false, const QString& notes = QStringLiteral("Faster sync.\nFixed crashes."))
{
    return {true, force, QStringLiteral("2.0.0"), 202701010000, notes, QStringLiteral("https://h/p.exe"),
            QString(64, QLatin1Char('a'))};
}

class UpdateDialogTest : public ::testing::Test {
protected:
    // The application object must exist before qApp is used. The style sheet matters because sizes
    // and colours are checked, and the English texts because labels are compared literally.
    void SetUp() override
    {
        test::updaterApp();
        // The application style sheet, as the program installs it.
        qApp->setStyleSheet(buildAppStyleSheet(themeColor(false)));
        ASSERT_TRUE(i18n.load("en", ":/i18n"));
    }

    // Shows the dialog, waits until it is exposed and attaches fresh spies. Opening another dialog
    // replaces the spies, so the counts refer to the dialog opened last. The caller owns the
    // dialog.
    std::unique_ptr<UpdateDialog> open(const UpdateInfo& info)
    {
        auto dialog = std::make_unique<UpdateDialog>(info, i18n);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        later = std::make_unique<QSignalSpy>(dialog.get(), &UpdateDialog::laterRequested);
        background = std::make_unique<QSignalSpy>(dialog.get(), &UpdateDialog::backgroundRequested);
        update = std::make_unique<QSignalSpy>(dialog.get(), &UpdateDialog::updateRequested);
        install = std::make_unique<QSignalSpy>(dialog.get(), &UpdateDialog::installRequested);
        return dialog;
    }

    static QPushButton* button(const UpdateDialog& d, const char* name) { return d.findChild<QPushButton*>(name); }
    // The primary buttons share one object name, which the style sheet can select, and are told
    // apart by their "updateRole" property. Returns null when no button has the role.
    static QPushButton* primary(const UpdateDialog& d, const char* role)
    {
        for (QPushButton* b : d.findChildren<QPushButton*>("primaryButton")) {
            if (b->property("updateRole").toString() == QLatin1String(role))
                return b;
        }
        return nullptr;
    }
    static QLabel* title(const UpdateDialog& d) { return d.findChild<QLabel*>("contactName"); }
    // The forced note and the status line share an object name and are told apart by their order
    // among the dialog's children. Creating them in the other order would swap these two helpers.
    static QLabel* forcedNote(const UpdateDialog& d) { return d.findChildren<QLabel*>("contactSub").at(0); }
    static QLabel* status(const UpdateDialog& d) { return d.findChildren<QLabel*>("contactSub").at(1); }
    static QLabel* notes(const UpdateDialog& d) { return d.findChild<QLabel*>("updateNotes"); }
    static QProgressBar* bar(const UpdateDialog& d) { return d.findChild<QProgressBar*>("updateProgress"); }

    // Which of later, background, update now, install, retry, progress and status are visible.
    static QString visibleParts(const UpdateDialog& d)
    {
        QStringList parts;
        const QList<QPair<QString, QWidget*>> all = {
            {"later", button(d, "updateLater")},     {"background", button(d, "updateBackground")},
            {"now", primary(d, "updateNow")},        {"install", primary(d, "updateInstall")},
            {"retry", primary(d, "updateRetry")},    {"progress", bar(d)},
            {"status", status(d)}};
        for (const auto& [name, widget] : all) {
            if (widget->isVisible())
                parts << name;
        }
        return parts.join(' ');
    }

    // Sum of the four signal counts; zero proves that a sequence of calls asked for nothing.
    [[nodiscard]] int requests() const
    {
        return int(later->size() + background->size() + update->size() + install->size());
    }

    I18n i18n;
    // Replaced by every call of open(), so they must not be used before the first one.
    std::unique_ptr<QSignalSpy> later, background, update, install;
};

TEST_F(UpdateDialogTest, NotesOfAnyLengthAreShownAsABoundedPrefix)
{
    // The notes come from the service, and a forced offer cannot be closed: a bounded prefix is laid out.
    for (const QString& text : {QString(1024 * 1024, u'n'), QStringLiteral("line\n").repeated(10000)}) {
        auto dialog = open(offer(true, text));
        const QString shown = notes(*dialog)->text();
        EXPECT_LE(shown.size(), UpdateDialog::kShownNotesLimit);
        EXPECT_GT(shown.size(), 0);
        EXPECT_TRUE(text.startsWith(shown));
    }
}

TEST_F(UpdateDialogTest, OfferShowsVersionNotesAndTheTwoChoices)
{
    auto dialog = open(offer());
    EXPECT_EQ(dialog->objectName(), "updateDialog");
    EXPECT_EQ(dialog->windowTitle(), "New version 2.0.0 available");
    EXPECT_EQ(title(*dialog)->text(), "New version 2.0.0 available");
    EXPECT_TRUE(title(*dialog)->wordWrap());
    EXPECT_EQ(notes(*dialog)->text(), "Faster sync.\nFixed crashes.");
    EXPECT_FALSE(forcedNote(*dialog)->isVisible());
    EXPECT_EQ(dialog->state(), UpdateDialog::Offer);
    // The order comes from visibleParts and says nothing about the position on screen.
    EXPECT_EQ(visibleParts(*dialog), "later now");
    EXPECT_EQ(button(*dialog, "updateLater")->text(), "Later");
    EXPECT_EQ(primary(*dialog, "updateNow")->text(), "Update Now");
    EXPECT_EQ(primary(*dialog, "updateInstall")->text(), "Install Now");
    EXPECT_EQ(primary(*dialog, "updateRetry")->text(), "Retry");
    EXPECT_EQ(button(*dialog, "updateBackground")->text(), "Download in Background");
    // An ordinary offer has a close button and does not block other windows; the forced offer
    // below reverses both.
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
    // In a dialog the Enter key presses the default button, so none of these may become it, or a
    // stray key press could start a download or an installation.
    for (const char* role : {"updateNow", "updateInstall", "updateRetry"}) {
        EXPECT_FALSE(primary(*dialog, role)->isDefault()) << role;
        EXPECT_FALSE(primary(*dialog, role)->autoDefault()) << role;
    }
}

TEST_F(UpdateDialogTest, GeometryFollowsTheMarginsAndButtonRow)
{
    auto dialog = open(offer());
    EXPECT_EQ(dialog->width(), 400);
    EXPECT_EQ(dialog->minimumWidth(), 400);
    EXPECT_EQ(dialog->maximumWidth(), 400);
    // The dialog is exactly as high as its contents ask for, with no spare space.
    EXPECT_EQ(dialog->height(), dialog->sizeHint().height());
    EXPECT_EQ(title(*dialog)->geometry().topLeft(), QPoint(24, 24));
    // 24 px of margin on both sides leave 352 px for the title.
    EXPECT_EQ(title(*dialog)->width(), 400 - 48);

    QPushButton* laterButton = button(*dialog, "updateLater");
    QPushButton* now = primary(*dialog, "updateNow");
    // Right-aligned row: later, then update now, 8 px apart, 24 px from the right and 16 px from the bottom.
    EXPECT_EQ(now->geometry().right(), 400 - 24 - 1);
    EXPECT_EQ(now->geometry().left() - laterButton->geometry().right() - 1, 8);
    EXPECT_EQ(dialog->height() - now->geometry().bottom() - 1, 16);
    // The notes label lies inside a scroll area, so its position has to be mapped to the dialog
    // before the two can be compared.
    EXPECT_GT(laterButton->geometry().top(), notes(*dialog)->mapTo(dialog.get(), QPoint(0, 0)).y());

    // The accent background of the primary button, away from its text.
    const QImage image = dialog->grab().toImage();
    // Widget coordinates serve directly as image pixels here, which holds at a device pixel ratio
    // of 1.
    const QPoint sample(now->geometry().left() + 6, now->geometry().center().y());
    EXPECT_EQ(image.pixelColor(sample).rgb(), themeColor(false).brand.rgb());
    // A point in the outer margin, which shows that the accent colour belongs to the button and
    // does not fill the dialog.
    EXPECT_NE(image.pixelColor(QPoint(4, 4)).rgb(), themeColor(false).brand.rgb());
}

TEST_F(UpdateDialogTest, NotesArePlainTextInABoundedScrollArea)
{
    // The notes contain markup that a label with automatic format detection would render as rich
    // text. It has to appear literally, without a bold word or a link.
    auto dialog = open(offer(false, QStringLiteral("<b>bold</b> & <a href='x'>link</a>")));
    QLabel* label = notes(*dialog);
    EXPECT_EQ(label->text(), "<b>bold</b> & <a href='x'>link</a>");
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
    EXPECT_EQ(label->textInteractionFlags(), Qt::TextSelectableByMouse);
    EXPECT_TRUE(label->wordWrap());

    auto* area = dialog->findChild<QScrollArea*>("updateNotesArea");
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->widget(), label);
    EXPECT_EQ(area->frameShape(), QFrame::NoFrame);
    // Long lines wrap instead of scrolling sideways, which works together with the word wrap of
    // the label and the resizable area.
    EXPECT_EQ(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(area->widgetResizable());
    EXPECT_EQ(area->maximumHeight(), 220);

    QStringList lines;
    // 80 lines need far more than 220 px, so the area must stop growing and scroll. The scroll
    // bar's maximum is above zero exactly when something lies out of view.
    for (int i = 0; i < 80; ++i)
        lines << QStringLiteral("Line %1 of the release notes").arg(i);
    auto longDialog = open(offer(false, lines.join('\n')));
    auto* longArea = longDialog->findChild<QScrollArea*>("updateNotesArea");
    EXPECT_LE(longArea->height(), 220);
    EXPECT_GT(longArea->verticalScrollBar()->maximum(), 0);
    EXPECT_LT(longDialog->height(), 420);
}

TEST_F(UpdateDialogTest, EmptyNotesShowTheDefaultText)
{
    auto dialog = open(offer(false, QString()));
    EXPECT_EQ(notes(*dialog)->text(), "Bug fixes and a smoother experience");
}

TEST_F(UpdateDialogTest, ProgressShowsPercentCappedOrBusy)
{
    auto dialog = open(offer());
    // The first progress call is what takes the dialog from the offer to downloading; "background"
    // then takes the place of "later".
    dialog->setProgress(0);
    EXPECT_EQ(dialog->state(), UpdateDialog::Downloading);
    EXPECT_EQ(visibleParts(*dialog), "background progress status");
    EXPECT_EQ(bar(*dialog)->height(), 6);
    EXPECT_FALSE(bar(*dialog)->isTextVisible());
    EXPECT_EQ(status(*dialog)->text(), "Downloading 0%");
    // The height follows the changed set of widgets, so no gap is left where the hidden ones were.
    EXPECT_EQ(dialog->height(), dialog->sizeHint().height());

    dialog->setProgress(42);
    EXPECT_EQ(bar(*dialog)->minimum(), 0);
    EXPECT_EQ(bar(*dialog)->maximum(), 100);
    EXPECT_EQ(bar(*dialog)->value(), 42);
    EXPECT_EQ(status(*dialog)->text(), "Downloading 42%");

    // Half a bar: filled on the left, empty on the right.
    const QImage half = bar(*dialog)->grab().toImage();
    const int mid = half.height() / 2;
    // The bar stands at 42 %, between the two samples at 12.5 % and 87.5 % of its width, so one
    // lies in the filled part and the other in the empty part.
    EXPECT_NE(half.pixelColor(half.width() / 8, mid), half.pixelColor(half.width() * 7 / 8, mid));

    // Values above 100 are capped in the bar and in the text alike.
    dialog->setProgress(150);
    EXPECT_EQ(bar(*dialog)->value(), 100);
    EXPECT_EQ(status(*dialog)->text(), "Downloading 100%");

    // A negative value means that the share is unknown. Minimum and maximum both become 0, which
    // is how QProgressBar shows a busy indicator, and the text drops the number.
    dialog->setProgress(-1);
    EXPECT_EQ(bar(*dialog)->minimum(), 0);
    EXPECT_EQ(bar(*dialog)->maximum(), 0);
    EXPECT_EQ(status(*dialog)->text(), "Downloading…");
    EXPECT_EQ(dialog->state(), UpdateDialog::Downloading);
    // Progress calls change what is shown but must not emit a request.
    EXPECT_EQ(requests(), 0);
}

TEST_F(UpdateDialogTest, ReadyAndFailureStates)
{
    auto dialog = open(offer());
    // Goes straight from the offer to ready, so no progress call is needed in between.
    dialog->showReady();
    EXPECT_EQ(dialog->state(), UpdateDialog::Ready);
    EXPECT_EQ(visibleParts(*dialog), "install status");
    EXPECT_EQ(status(*dialog)->text(), "The new version has been downloaded");

    struct Case {
        // A plain int, as showFailure takes the reason, so that the updater's failure signal can
        // be connected to it directly.
        int reason;
        const char* text;
    };
    const QList<Case> cases = {
        {AppUpdater::Verify, "The installation package failed verification. Please try again later"},
        {AppUpdater::Network, "Download failed. Check your network and try again"},
        {AppUpdater::Storage, "Download failed. Check your network and try again"},
    };
    // The first pass starts from ready and the later ones from failed, so a new reason must also
    // replace the text of the previous one.
    for (const Case& c : cases) {
        dialog->showFailure(c.reason);
        EXPECT_EQ(dialog->state(), UpdateDialog::Failed);
        EXPECT_EQ(visibleParts(*dialog), "later retry status");
        EXPECT_EQ(status(*dialog)->text(), c.text);
    }
    // Every call is a way forward; none leads back to the offer.
    dialog->setProgress(5);
    EXPECT_EQ(dialog->state(), UpdateDialog::Downloading);
    dialog->showReady();
    EXPECT_EQ(dialog->state(), UpdateDialog::Ready);
}

TEST_F(UpdateDialogTest, ButtonsAskForTheWork)
{
    auto dialog = open(offer());
    // The click merely emits a signal. Nothing is connected here but the spy, so the test makes
    // the state calls that an updater would cause.
    primary(*dialog, "updateNow")->click();
    EXPECT_EQ(update->size(), 1);

    dialog->setProgress(10);
    button(*dialog, "updateBackground")->click();
    EXPECT_EQ(background->size(), 1);
    // Moving to the background hides the dialog, which is why it is shown again before the next
    // step.
    EXPECT_FALSE(dialog->isVisible());

    dialog->show();
    dialog->showFailure(AppUpdater::Network);
    primary(*dialog, "updateRetry")->click();
    // Retry sends the same signal as the first update button, so its count goes to 2 and a
    // listener needs one handler for both.
    EXPECT_EQ(update->size(), 2);
    button(*dialog, "updateLater")->click();
    EXPECT_EQ(later->size(), 1);
    EXPECT_FALSE(dialog->isVisible());

    dialog->show();
    dialog->showReady();
    QTest::mouseClick(primary(*dialog, "updateInstall"), Qt::LeftButton);
    EXPECT_EQ(install->size(), 1);
    // Two updates, one background, one later and one install.
    EXPECT_EQ(requests(), 5);
}

TEST_F(UpdateDialogTest, ClosingPutsOffOrMovesToTheBackgroundByState)
{
    struct Case {
        const char* label;
        std::function<void(UpdateDialog&)> enter;
        int later;
        int background;
    };
    // The last two columns are the expected counts for later and background. Closing an offer or a
    // failure puts the update off, closing during a download moves it to the background, and
    // closing when ready asks for nothing.
    const QList<Case> cases = {
        {"offer", [](UpdateDialog&) {}, 1, 0},
        {"downloading", [](UpdateDialog& d) { d.setProgress(30); }, 0, 1},
        {"ready", [](UpdateDialog& d) { d.showReady(); }, 0, 0},
        {"failed", [](UpdateDialog& d) { d.showFailure(AppUpdater::Verify); }, 1, 0},
    };
    for (const bool escape : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (escape ? " escape" : " close"));
            // A new dialog for each of the eight combinations, so that the counts start from zero.
            auto dialog = open(offer());
            // Becomes null if the dialog deletes itself on closing, which would also break the
            // unique_ptr that owns it.
            QPointer<UpdateDialog> alive(dialog.get());
            c.enter(*dialog);
            if (escape)
                QTest::keyClick(dialog.get(), Qt::Key_Escape);
            else
                EXPECT_TRUE(dialog->close());
            EXPECT_FALSE(dialog->isVisible());
            EXPECT_EQ(later->size(), c.later);
            EXPECT_EQ(background->size(), c.background);
            EXPECT_EQ(update->size() + install->size(), 0);
            QCoreApplication::processEvents();
            EXPECT_FALSE(alive.isNull());  // hidden, not deleted
        }
    }
}

TEST_F(UpdateDialogTest, ForcedOfferCannotBePutOffOrClosed)
{
    auto dialog = open(offer(true));
    EXPECT_TRUE(forcedNote(*dialog)->isVisible());
    EXPECT_EQ(forcedNote(*dialog)->text(), "This version is no longer supported. Please update to continue");
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    // Qt itself must treat the dialog as the active modal window, so that the other windows of the
    // program take no input.
    EXPECT_EQ(QApplication::activeModalWidget(), dialog.get());

    // The steps run on one dialog and build on each other. The first does nothing, so that the
    // opening state goes through the same checks.
    const QList<std::function<void()>> steps = {
        [] {},
        [&] { dialog->setProgress(20); },
        [&] { dialog->showFailure(AppUpdater::Network); },
        [&] { dialog->showReady(); },
    };
    // Matches the steps by index. Compared with an ordinary offer, "later" and "background" are
    // missing in every state.
    const QStringList expected = {"now", "progress status", "retry status", "install status"};
    for (int i = 0; i < steps.size(); ++i) {
        steps[i]();
        EXPECT_EQ(visibleParts(*dialog), expected[i]);
        // close() returns false when the dialog ignores the close event. Escape takes another path
        // through QDialog, so it is tried separately.
        EXPECT_FALSE(dialog->close());
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(forcedNote(*dialog)->isVisible());
    }
    // Eight attempts to close, two in each of four states, must not have emitted a request.
    EXPECT_EQ(requests(), 0);
}

// The dialog wired to a real updater the way the controller wires it, over HTTP.
class UpdateDialogFlowTest : public UpdateDialogTest {
protected:
    // The base class comes first because the client and the updater need the application object.
    // The server must be running before its address is read.
    void SetUp() override
    {
        UpdateDialogTest::SetUp();
        ASSERT_TRUE(peer.start());
        api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 15000);
        updater = std::make_unique<AppUpdater>(*api, test::updaterScratch("flow"), 202612071125);
        peer.route("GET", "/dl/setup.exe", testing::PeerResponse::json(installerBody));
    }

    // Puts the test server's address into the offer and takes the expected hash as a parameter, so
    // the caller decides whether verification can succeed. The dialog is the context object of the
    // connections, so they end when it is destroyed.
    std::unique_ptr<UpdateDialog> openWired(const QString& sha256)
    {
        UpdateInfo info = offer();
        info.url = peer.httpUrl() + "/dl/setup.exe";
        info.sha256 = sha256;
        auto dialog = open(info);
        UpdateDialog* d = dialog.get();
        QObject::connect(d, &UpdateDialog::updateRequested, d, [this, d, info] {
            // Must come before the download starts. With a verified installer already on disk,
            // download() reports success before it returns, and setting the progress afterwards
            // would push the dialog from ready back to downloading.
            d->setProgress(0);
            updater->download(info);
        });
        QObject::connect(d, &UpdateDialog::installRequested, d, [this, d] {
            // Both a missing path and a failed launch end in the storage failure, whose text asks
            // for a retry.
            if (readyPath.isEmpty() || !updater->launchVerifiedInstaller(readyPath))
                d->showFailure(AppUpdater::Storage);
        });
        QObject::connect(updater.get(), &AppUpdater::downloadProgress, d, &UpdateDialog::setProgress);
        QObject::connect(updater.get(), &AppUpdater::downloaded, d, [this, d](const QString& path) {
            // The path is stored before the dialog turns ready, so the install button has a file
            // to start as soon as it appears.
            readyPath = path;
            d->showReady();
        });
        QObject::connect(updater.get(), &AppUpdater::downloadFailed, d, &UpdateDialog::showFailure);
        return dialog;
    }

    // Members are destroyed in reverse order, so the updater goes before the launcher, the client
    // and the server that it works with. Moving it further up would break that order.
    testing::TestPeer peer;
    std::unique_ptr<ApiClient> api;
    test::RecordingLauncher launcher;  // installed only where a test asks for it
    std::unique_ptr<AppUpdater> updater;
    // The served bytes; hashing this same member gives the value that makes verification succeed.
    QByteArray installerBody = QByteArray(70000, 'i');
    QString readyPath;
};

TEST_F(UpdateDialogFlowTest, WrongHashEndsInTheVerifyFailureWithoutALaunch)
{
    updater->setInstallerLauncher(launcher);
    // A valid hash of different content: the download itself completes and the comparison is what
    // fails.
    auto dialog = openWired(test::sha256Hex("other bytes"));
    primary(*dialog, "updateNow")->click();
    // The transfer runs through the event loop, so the test has to wait for the state instead of
    // checking right after the click.
    ASSERT_TRUE(testing::TestPeer::waitFor([&] { return dialog->state() == UpdateDialog::Failed; }));
    EXPECT_EQ(status(*dialog)->text(), "The installation package failed verification. Please try again later");
    EXPECT_EQ(visibleParts(*dialog), "later retry status");
    // Stays empty because the updater did not announce a finished download, so no path to the
    // rejected file reached the dialog's side.
    EXPECT_TRUE(readyPath.isEmpty());
    EXPECT_TRUE(launcher.starts.isEmpty());
}

TEST_F(UpdateDialogFlowTest, VerifiedInstallerThatCannotStartHereShowsTheFailure)
{
    // No recording launcher is set at first, so the install click goes through the updater's
    // default one.
    auto dialog = openWired(test::sha256Hex(installerBody));
    primary(*dialog, "updateNow")->click();
    ASSERT_TRUE(testing::TestPeer::waitFor([&] { return dialog->state() == UpdateDialog::Ready; }));
    EXPECT_EQ(status(*dialog)->text(), "The new version has been downloaded");
    EXPECT_EQ(test::fileBytes(readyPath), installerBody);

    // The system launcher: a Windows installer does not start on this platform.
    primary(*dialog, "updateInstall")->click();
    // Checked without waiting, since the launch and its failure happen within the click.
    EXPECT_EQ(dialog->state(), UpdateDialog::Failed);
    EXPECT_EQ(status(*dialog)->text(), "Download failed. Check your network and try again");

    // Retry finds the verified installer at once and is ready again without traffic.
    const qsizetype before = peer.requests().size();
    primary(*dialog, "updateRetry")->click();
    // Ready directly after the click, which relies on the handler setting the progress before it
    // starts the download.
    EXPECT_EQ(dialog->state(), UpdateDialog::Ready);
    EXPECT_EQ(peer.requests().size(), before);

    // From here on a launch is recorded instead of carried out, so the successful path can be
    // tested on any platform.
    updater->setInstallerLauncher(launcher);
    primary(*dialog, "updateInstall")->click();
    // An assertion that stops the test, because the next line reads the first element.
    ASSERT_EQ(launcher.starts.size(), 1);
    EXPECT_EQ(launcher.starts[0].program, readyPath);
    // A successful launch leaves the dialog in the ready state.
    EXPECT_EQ(dialog->state(), UpdateDialog::Ready);
}

}  // namespace
}  // namespace pellumo::desktop
