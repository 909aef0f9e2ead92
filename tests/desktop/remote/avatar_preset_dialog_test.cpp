/*
 * Drives the preset dialog and its helpers against a local peer that plays the server. SetUp
 * routes a preset list and its images; a test that needs other answers replaces a route before it
 * calls open(), because the list is fetched while open() runs. The static helpers then find the
 * widgets by object name and read or click them. Images arrive after open() has returned, so a
 * test waits for an icon, a pixmap or a movie before it looks at pixels.
 */
#include "desktop/remote/avatar_preset_dialog.h"

#include "desktop/host/api_client.h"
#include "desktop/ui/i18n.h"
#include "tests/desktop/remote/remote_test_support.h"
#include "tests/support/test_peer.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMovie>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

using testing::PeerResponse;
using testing::TestPeer;

// Encodes a square of one colour as PNG bytes. With a plain colour, a test can tell which image is
// on screen from a single pixel in its middle.
QByteArray pngOf(const QColor& color, int side = 64)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QBuffer writes straight into `bytes`, and has to be open for writing before save() can use
    // it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A 1x1 GIF, one green pixel.
QByteArray tinyGif()
{
    return QByteArray::fromHex("4749463839610100010080000000ff0000000021f90401000000002c00000000010001000002024401003b");
}

// Each entry covers one case: "sea" has a GIF that plays, "hill" and "ann" have one that can't be
// decoded, "bob" has an empty GIF address, and "kit" shares the GIF of "sea" in another category.
// The entry with an empty id must not show, so "people" yields ann and bob, not three tiles.
const QByteArray kList = R"({"presets":[
    {"id":"sea","category":"landscape","name":"Sea","cover_url":"/img/sea.png","gif_url":"/img/sea.gif","mp4_url":"/m"},
    {"id":"hill","category":"landscape","name":"Hill","cover_url":"/img/hill.png","gif_url":"/img/broken.gif"},
    {"id":"ann","category":"people","name":"Ann","cover_url":"/img/ann.png","gif_url":"/img/broken.gif"},
    {"id":"bob","category":"people","name":"Bob","cover_url":"/img/bob.png","gif_url":""},
    {"id":"","category":"people","name":"Nobody"},
    {"id":"kit","category":"anime","name":"Kit","cover_url":"/img/kit.png","gif_url":"/img/sea.gif"}]})";

// The dialog a test opens is a local of the test body, so it is destroyed before the peer, client
// and translations held here.
class AvatarPresetDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::qtApp();
        ASSERT_TRUE(i18n.load("en", ":/i18n"));
        // The pack folder is set outside the fixture and would outlast a test.
        // PackFilesReplaceDownloads clears it on its last line, which a failed ASSERT there would
        // skip, so it is cleared here as well.
        setAvatarPresetPackFile(QString());
        ASSERT_TRUE(peer.start());
        api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 15000);
        peer.route("GET", "/v1/avatar-presets", PeerResponse::envelope(0, kList));
        peer.route("GET", "/img/sea.png", PeerResponse::json(pngOf(Qt::blue)));
        peer.route("GET", "/img/hill.png", PeerResponse::json(pngOf(Qt::darkGreen)));
        peer.route("GET", "/img/ann.png", PeerResponse::json(pngOf(QColor(200, 40, 40))));
        peer.route("GET", "/img/bob.png", PeerResponse::json(pngOf(Qt::yellow)));
        peer.route("GET", "/img/kit.png", PeerResponse::json(pngOf(Qt::magenta)));
        peer.route("GET", "/img/sea.gif", PeerResponse::json(tinyGif()));
        peer.route("GET", "/img/broken.gif", PeerResponse::json("not a gif"));
    }

    // `current` is the id of the preset already in use, or empty for none. The wait runs until the
    // grid has an item, so a test whose list is refused has to build its dialog itself.
    std::unique_ptr<AvatarPresetDialog> open(const QString& current)
    {
        auto dialog = std::make_unique<AvatarPresetDialog>(*api, QUrl(peer.httpUrl()), i18n, current);
        dialog->show();
        // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
        // After a timeout the test goes on with an empty grid.
        EXPECT_TRUE(TestPeer::waitFor([&] { return grid(*dialog)->count() > 0; }));
        return dialog;
    }

    static QListWidget* grid(const AvatarPresetDialog& d) { return d.findChild<QListWidget*>("avatarPresetGrid"); }
    static QLabel* preview(const AvatarPresetDialog& d) { return d.findChild<QLabel*>("avatarPresetPreview"); }
    static QPushButton* setButton(const AvatarPresetDialog& d) { return d.findChild<QPushButton*>("primaryButton"); }
    // Takes the first label of this name in child order. first() needs a list that isn't empty, so
    // the label has to exist even while it is hidden.
    static QLabel* status(const AvatarPresetDialog& d) { return d.findChildren<QLabel*>("contactSub").first(); }

    // The ids as shown, in row order. They sit under Qt::UserRole, which the two helpers below
    // read too.
    static QStringList gridIds(const AvatarPresetDialog& d)
    {
        QStringList ids;
        for (int i = 0; i < grid(d)->count(); ++i)
            ids << grid(d)->item(i)->data(Qt::UserRole).toString();
        return ids;
    }

    static QStringList selectedIds(const AvatarPresetDialog& d)
    {
        QStringList ids;
        for (QListWidgetItem* item : grid(d)->selectedItems())
            ids << item->data(Qt::UserRole).toString();
        return ids;
    }

    // Sends a real mouse click to the middle of the tile. The position is in viewport coordinates,
    // so the event goes to the viewport and the tile must be scrolled into view.
    static void clickItem(const AvatarPresetDialog& d, const QString& id)
    {
        QListWidget* list = grid(d);
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->data(Qt::UserRole).toString() == id) {
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
                return;
            }
        }
        // FAIL() leaves just this helper. The test is marked as failed, but its body goes on after
        // the call.
        FAIL() << "no item " << id.toStdString();
    }

    // Finds the tab by its "category" property, so the caption doesn't matter. A category without
    // a tab clicks nothing and reports nothing.
    static void clickTab(const AvatarPresetDialog& d, const QString& category)
    {
        for (QPushButton* button : d.findChildren<QPushButton*>("historyTab")) {
            if (button->property("category").toString() == category)
                button->click();
        }
    }

    static bool iconReady(const AvatarPresetDialog& d, int row) { return !grid(d)->item(row)->icon().isNull(); }

    // Members are destroyed in reverse order, so the client goes before the peer it talks to.
    TestPeer peer;
    std::unique_ptr<ApiClient> api;
    I18n i18n;
};

TEST_F(AvatarPresetDialogTest, LayoutAndCoversRenderOffscreen)
{
    auto dialog = open("");
    EXPECT_EQ(dialog->size(), QSize(460, 640));
    EXPECT_EQ(dialog->windowTitle(), "Animated profile photo");
    EXPECT_EQ(setButton(*dialog)->text(), "Set as Profile Photo");
    EXPECT_EQ(dialog->category(), "landscape");
    EXPECT_EQ(gridIds(*dialog), (QStringList{"sea", "hill"}));
    EXPECT_TRUE(selectedIds(*dialog).isEmpty());
    EXPECT_FALSE(setButton(*dialog)->isEnabled());
    EXPECT_FALSE(status(*dialog)->isVisible());
    EXPECT_EQ(preview(*dialog)->size(), QSize(160, 160));
    EXPECT_EQ(grid(*dialog)->iconSize(), QSize(96, 96));
    // The preview sits centred above the name.
    EXPECT_NEAR(preview(*dialog)->geometry().center().x(), dialog->rect().center().x(), 1);
    EXPECT_EQ(preview(*dialog)->geometry().top(), 16);

    ASSERT_TRUE(TestPeer::waitFor([&] { return iconReady(*dialog, 0) && iconReady(*dialog, 1); }));
    // (48, 48) is the middle of a 96-pixel icon and shows the cover's colour, while (0, 0) lies
    // outside the rounded corner and must be transparent.
    const QImage icon = grid(*dialog)->item(0)->icon().pixmap(QSize(96, 96)).toImage();
    EXPECT_EQ(icon.pixelColor(48, 48), QColor(Qt::blue));
    EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0);  // rounded corner
    const QImage hill = grid(*dialog)->item(1)->icon().pixmap(QSize(96, 96)).toImage();
    EXPECT_EQ(hill.pixelColor(48, 48), QColor(Qt::darkGreen));

    // The grid as drawn shows the blue cover where the first item's icon lies.
    const QImage shot = dialog->grab().toImage();
    const QRect itemRect = grid(*dialog)->visualItemRect(grid(*dialog)->item(0));
    // The icon lies at the top of the tile with the name below it, so 50 pixels down is close to
    // the middle of a 96-pixel icon. mapTo() turns the viewport position into one in the dialog,
    // which is what grab() draws.
    const QPoint iconCentre = grid(*dialog)->viewport()->mapTo(dialog.get(), QPoint(itemRect.center().x(), itemRect.top() + 50));
    // grab() returns device pixels. At a ratio of 2, the point (60, 200) of the dialog is pixel
    // (120, 400) of the image.
    EXPECT_EQ(shot.pixelColor(iconCentre * shot.devicePixelRatio()), QColor(Qt::blue));
}

TEST_F(AvatarPresetDialogTest, OpensOnTheCurrentPresetsTab)
{
    auto dialog = open("ann");
    EXPECT_EQ(dialog->category(), "people");
    EXPECT_EQ(gridIds(*dialog), (QStringList{"ann", "bob"}));
    EXPECT_EQ(selectedIds(*dialog), QStringList{"ann"});
    EXPECT_EQ(dialog->selectedId(), "ann");
    // The current preset is selected but can't be confirmed, as that would change nothing. The
    // clicks at the end show the rule from both sides: "bob" enables the button and going back to
    // "ann" disables it.
    EXPECT_FALSE(setButton(*dialog)->isEnabled());
    for (QPushButton* tab : dialog->findChildren<QPushButton*>("historyTab"))
        EXPECT_EQ(tab->isChecked(), tab->property("category") == "people");

    // Ann's GIF is broken: the preview falls back to her cover.
    ASSERT_TRUE(TestPeer::waitFor([&] { return !preview(*dialog)->pixmap().isNull(); }));
    const QImage shown = preview(*dialog)->pixmap().toImage();
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(200, 40, 40));
    const QImage shot = dialog->grab().toImage();
    const QPoint centre = preview(*dialog)->geometry().center() * shot.devicePixelRatio();
    EXPECT_EQ(shot.pixelColor(centre), QColor(200, 40, 40));

    clickItem(*dialog, "bob");
    EXPECT_EQ(dialog->selectedId(), "bob");
    EXPECT_TRUE(setButton(*dialog)->isEnabled());
    clickItem(*dialog, "ann");
    EXPECT_FALSE(setButton(*dialog)->isEnabled());
}

TEST_F(AvatarPresetDialogTest, TabsKeepTheSelectionAndGifsAnimate)
{
    auto dialog = open("");
    clickItem(*dialog, "sea");
    // A movie on the label means that the GIF has arrived and been decoded; a cover would show as
    // a pixmap instead.
    ASSERT_TRUE(TestPeer::waitFor([&] { return preview(*dialog)->movie() != nullptr; }));
    EXPECT_TRUE(preview(*dialog)->movie()->isValid());
    EXPECT_EQ(preview(*dialog)->movie()->scaledSize(), QSize(160, 160));

    clickTab(*dialog, "anime");
    EXPECT_EQ(gridIds(*dialog), QStringList{"kit"});
    // The choice belongs to another tab, so no tile is marked here. The dialog still remembers it,
    // and the tile is marked again on return to "landscape".
    EXPECT_TRUE(selectedIds(*dialog).isEmpty());
    clickTab(*dialog, "landscape");
    EXPECT_EQ(selectedIds(*dialog), QStringList{"sea"});
    EXPECT_EQ(dialog->selectedId(), "sea");
}

TEST_F(AvatarPresetDialogTest, LateGifOfAnAbandonedChoiceIsNotShown)
{
    PeerResponse slowGif = PeerResponse::json(tinyGif());
    // The delay leaves time to move on to "hill" while the GIF of "sea" is still on its way.
    slowGif.delayMs = 200;
    peer.route("GET", "/img/sea.gif", slowGif);
    auto dialog = open("");
    clickItem(*dialog, "sea");
    clickItem(*dialog, "hill");
    // Makes sure that the GIF was really asked for. Without this the test could pass with no late
    // answer at all.
    ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/img/sea.gif").isEmpty(); }));
    ASSERT_TRUE(TestPeer::waitFor([&] { return !preview(*dialog)->pixmap().isNull(); }));
    // Every download, the slow GIF included, has been answered and released.
    ASSERT_TRUE(TestPeer::waitFor([&] { return dialog->findChildren<QNetworkReply*>().isEmpty(); }));
    EXPECT_EQ(preview(*dialog)->movie(), nullptr);
    const QImage shown = preview(*dialog)->pixmap().toImage();
    // The GIF of "hill" is broken, so its dark green cover has to be what remains. (80, 80) is the
    // middle of the 160-pixel preview.
    EXPECT_EQ(shown.pixelColor(80, 80), QColor(Qt::darkGreen));
}

TEST_F(AvatarPresetDialogTest, ConfirmOnceAndStatusReenables)
{
    auto dialog = open("ann");
    QSignalSpy chosen(dialog.get(), &AvatarPresetDialog::presetChosen);
    QSignalSpy upload(dialog.get(), &AvatarPresetDialog::uploadRequested);
    clickItem(*dialog, "bob");
    setButton(*dialog)->click();
    // The first click disables the button, and click() on a disabled button does nothing, so
    // presetChosen is sent once. setStatus() enables it again for another try.
    setButton(*dialog)->click();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().first().toString(), "bob");
    EXPECT_FALSE(setButton(*dialog)->isEnabled());

    dialog->setStatus("failed");
    EXPECT_TRUE(setButton(*dialog)->isEnabled());
    EXPECT_TRUE(status(*dialog)->isVisible());
    EXPECT_EQ(status(*dialog)->text(), "failed");
    dialog->setStatus("");
    EXPECT_FALSE(status(*dialog)->isVisible());
    EXPECT_TRUE(setButton(*dialog)->isEnabled());

    dialog->findChild<QPushButton*>("avatarPresetUpload")->click();
    EXPECT_EQ(upload.size(), 1);
}

TEST_F(AvatarPresetDialogTest, PackFilesReplaceDownloads)
{
    const QString pack = test::scratchDir("presets");
    ASSERT_TRUE(test::writeFile(pack + "/sea/cover.png", pngOf(Qt::cyan)));
    ASSERT_TRUE(test::writeFile(pack + "/Hill/cover.png", pngOf(Qt::cyan)));
    setAvatarPresetPackFile(pack);
    EXPECT_EQ(presetPackFile("sea", "cover.png"), pack + "/sea/cover.png");
    // The file for "Hill" was written above, so the empty result comes from the id itself being
    // refused. For "sea" and "avatar.gif" no file was written.
    EXPECT_TRUE(presetPackFile("Hill", "cover.png").isEmpty());
    EXPECT_TRUE(presetPackFile("sea", "avatar.gif").isEmpty());

    auto dialog = open("");
    ASSERT_TRUE(TestPeer::waitFor([&] { return iconReady(*dialog, 0) && iconReady(*dialog, 1); }));
    EXPECT_TRUE(peer.requestsTo("/img/sea.png").isEmpty());
    // The pack serves "sea" without a request, while "hill" finds nothing usable there and is
    // downloaded once as usual.
    EXPECT_EQ(peer.requestsTo("/img/hill.png").size(), 1);
    EXPECT_EQ(grid(*dialog)->item(0)->icon().pixmap(QSize(96, 96)).toImage().pixelColor(48, 48), QColor(Qt::cyan));
    setAvatarPresetPackFile(QString());
}

TEST_F(AvatarPresetDialogTest, ListFailuresShowInTheStatusLine)
{
    peer.route("GET", "/v1/avatar-presets", PeerResponse::envelope(4004, "null", "nope"));
    // Built directly, because open() would wait for items that a refused list never brings. The
    // status then goes from the loading text to the translated text for code 4004, not the
    // server's "nope".
    AvatarPresetDialog dialog(*api, QUrl(peer.httpUrl()), i18n, "");
    dialog.show();
    EXPECT_EQ(status(dialog)->text(), i18n.tr("common.loading"));
    ASSERT_TRUE(TestPeer::waitFor([&] { return status(dialog)->text() != i18n.tr("common.loading"); }));
    EXPECT_EQ(status(dialog)->text(), i18n.errorText(4004));
    EXPECT_TRUE(status(dialog)->isVisible());
    EXPECT_EQ(grid(dialog)->count(), 0);
}

// A list of presets without end: the dialog holds and shows the first ones only.
TEST_F(AvatarPresetDialogTest, AListOfAnyLengthHoldsItsFirstPresetsOnly)
{
    QByteArray list = R"({"presets":[)";
    for (int i = 0; i < 20000; ++i)
        list += (i ? "," : "") + QByteArray(R"({"id":"p)") + QByteArray::number(i) + R"(","category":"landscape","name":"Preset"})";
    peer.route("GET", "/v1/avatar-presets", PeerResponse::envelope(0, list + "]}"));
    auto dialog = open(QString());
    EXPECT_EQ(grid(*dialog)->count(), AvatarPresetDialog::kMaxPresets);
    EXPECT_EQ(gridIds(*dialog).front(), QStringLiteral("p0"));
    // Ids count from p0, so p299 as the last one means that 300 of the 20000 presets were kept.
    EXPECT_EQ(gridIds(*dialog).back(), QStringLiteral("p299"));
}

// Covers are downloaded for the tiles in view, and for the others as they scroll into view.
TEST_F(AvatarPresetDialogTest, CoversAreDownloadedForTheTilesInViewOnly)
{
    QByteArray list = R"({"presets":[)";
    for (int i = 0; i < AvatarPresetDialog::kMaxPresets; ++i) {
        const QByteArray n = QByteArray::number(i);
        list += (i ? "," : "") + QByteArray(R"({"id":"p)") + n + R"(","category":"landscape","name":"Preset","cover_url":"/img/p)" + n + R"(.png"})";
        peer.route("GET", "/img/p" + n + ".png", PeerResponse::json(pngOf(Qt::blue, 8)));
    }
    peer.route("GET", "/v1/avatar-presets", PeerResponse::envelope(0, list + "]}"));
    auto dialog = open(QString());
    ASSERT_EQ(grid(*dialog)->count(), AvatarPresetDialog::kMaxPresets);
    const auto asked = [this] {
        int count = 0;
        for (const testing::PeerRequest& request : peer.requests())
            count += request.path.startsWith("/img/p");
        return count;
    };
    ASSERT_TRUE(TestPeer::waitFor([&] { return iconReady(*dialog, 0); }));
    // Gives further requests time to reach the peer before they are counted, so a dialog that
    // fetched covers out of view would be caught.
    QTest::qWait(100);
    const int first = asked();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 60) << "covers asked for tiles out of view";
    EXPECT_FALSE(iconReady(*dialog, AvatarPresetDialog::kMaxPresets - 1));

    grid(*dialog)->scrollToBottom();
    ASSERT_TRUE(TestPeer::waitFor([&] { return iconReady(*dialog, AvatarPresetDialog::kMaxPresets - 1); }));
    // Allows fewer than 60 for the top and as many for the bottom. The tiles jumped over in
    // between must not be fetched, or the count would approach 300.
    EXPECT_LT(asked(), 2 * 60);
    EXPECT_EQ(peer.requestsTo("/img/p0.png").size(), 1);
}

TEST(AvatarPresetHelpers, LoadPresetsAndRoundedPixmap)
{
    test::qtApp();
    // The entry without an id is dropped, which leaves "a" and "b". A name of the wrong type
    // doesn't cost an entry its place; it is read as empty.
    const QList<AvatarPreset> presets = AvatarPresetDialog::loadPresets(R"({"presets":[{"id":"a","name":5},{"name":"x"},{"id":"b"}]})");
    ASSERT_EQ(presets.size(), 2);
    EXPECT_TRUE(presets[0].name.isEmpty());
    EXPECT_TRUE(AvatarPresetDialog::loadPresets("[]").isEmpty());

    // The side is given in logical pixels: 96 at a ratio of 2.0 makes 192 device pixels, so (96,
    // 96) is the middle. Bytes that are no image give a null pixmap.
    const QPixmap pixmap = roundedPixmap(pngOf(Qt::red, 10), 96, 2.0);
    EXPECT_EQ(pixmap.size(), QSize(192, 192));
    EXPECT_EQ(pixmap.devicePixelRatio(), 2.0);
    const QImage image = pixmap.toImage();
    EXPECT_EQ(image.pixelColor(96, 96), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);
    EXPECT_TRUE(roundedPixmap("junk", 96, 1.0).isNull());
}

}  // namespace
}  // namespace pellumo::desktop
