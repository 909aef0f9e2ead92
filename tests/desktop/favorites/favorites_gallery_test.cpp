// Pictures of the emoji and sticker panels, the favourite picker and the files page, light and
// dark, written to <build>/gallery/.
#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QLineEdit>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include "desktop/favorites/emoji_panel.h"
#include "desktop/favorites/favorite_picker_dialog.h"
#include "desktop/favorites/files_page.h"
#include "desktop/favorites/sticker_panel.h"
#include "desktop/favorites/stickers.h"
#include "desktop/host/api_client.h"
#include "desktop/host/server_time.h"
#include "tests/support/english_texts.h"
#include "tests/support/gallery.h"
#include "tests/support/gallery_theme.h"
#include "tests/support/test_peer.h"
#include "tests/support/test_tmp.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerResponse;
using testing::TestPeer;

// Renders the emoji, sticker, favourite-picker and files-page widgets with fixed sample data and
// saves them as pictures, once for each theme. The bool parameter is the dark flag: SetUp applies
// it, savePopup() picks backdrop and file name by it, and the dialog tests hand it to
// saveGalleryPicture(). The recent emoji in QSettings and the official sticker catalog outlive a
// test, so both are cleared before and after it. The assertions guard the preparation (peer,
// temporary directory, sticker load); the look of a picture is left to whoever opens it.
class FavoritesGallery : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    englishTexts();
    theme.apply(GetParam());
    // QSettings persists between runs, so a run that ended before its TearDown could otherwise
    // leave its list to this one.
    QSettings().remove(QStringLiteral("chat/recent_emoji"));
    StickerPanel::setOfficialCatalog({});
  }
  void TearDown() override {
    QSettings().remove(QStringLiteral("chat/recent_emoji"));
    StickerPanel::setOfficialCatalog({});
    GalleryTheme::restore();
  }
  bool dark() const { return GetParam(); }

  // A popup painted over a window-coloured backdrop, as it shows over the chat.
  void savePopup(QWidget* popup, const QString& name) {
    // Shown and given one event turn before its size is read, because both images below are made
    // in that size.
    popup->show();
    QCoreApplication::processEvents();
    // The popup paints its see-through ring itself; the compositor lays it over the chat.
    QImage popupImage(popup->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so without this fill the see-through parts of the popup
    // would show garbage.
    popupImage.fill(Qt::transparent);
    QPainter popupPainter(&popupImage);
    popup->render(&popupPainter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    // Painting on popupImage ends here, before the second painter takes it as its source.
    popupPainter.end();
    QImage image(popup->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(themeColor(dark()).chatPaneBg);
    QPainter painter(&image);
    painter.drawImage(0, 0, popupImage);
    painter.end();
    // The theme goes into the file name, so the two runs do not overwrite each other:
    // "emoji_panel_recent" gives emoji_panel_recent_light.png and emoji_panel_recent_dark.png.
    image.save(galleryDir() + u'/' + name + (dark() ? QStringLiteral("_dark.png") : QStringLiteral("_light.png")));
  }

  GalleryTheme theme;
};

TEST_P(FavoritesGallery, EmojiPanel) {
  // Written before the first panel is built. The twelve entries mix forms: most take a surrogate
  // pair in a QString, the heart is a character plus the selector U+FE0F, and the last is a single
  // UTF-16 unit.
  QSettings().setValue(QStringLiteral("chat/recent_emoji"),
                       QStringList{QStringLiteral("\U0001F602"), QStringLiteral("\u2764\uFE0F"), QStringLiteral("\U0001F44D"),
                                   QStringLiteral("\U0001F389"), QStringLiteral("\U0001F62D"), QStringLiteral("\U0001F914"),
                                   QStringLiteral("\U0001F525"), QStringLiteral("\U0001F64F"), QStringLiteral("\U0001F60D"),
                                   QStringLiteral("\U0001F60E"), QStringLiteral("\U0001F44B"), QStringLiteral("\u2615")});
  {
    // The first two panels live in a scope of their own, so each is gone before the next one is
    // built on the same settings.
    EmojiPanel panel(englishTexts(), nullptr, true);
    savePopup(&panel, QStringLiteral("emoji_panel_recent"));
  }
  {
    EmojiPanel panel(englishTexts(), nullptr, true);
    panel.searchButton()->click();
    panel.searchField()->setText(QStringLiteral("heart"));
    savePopup(&panel, QStringLiteral("emoji_panel_search"));
  }
  EmojiPanel panel(englishTexts(), nullptr, true);
  panel.searchButton()->click();
  // Letters chosen to match no emoji name, so that the picture shows the panel without results.
  panel.searchField()->setText(QStringLiteral("zzzqqq"));
  savePopup(&panel, QStringLiteral("emoji_panel_no_result"));
}

TEST_P(FavoritesGallery, StickerPanel) {
  TestPeer peer;
  ASSERT_TRUE(peer.start());
  ApiClient api(QUrl(peer.httpUrl()), 5000);
  QTemporaryDir dir(testTmpRoot() + QStringLiteral("/sticker-gallery-XXXXXX"));
  ASSERT_TRUE(dir.isValid());
  const QList<QColor> colours = {QColor(0xF2, 0x9D, 0x38), QColor(0x4C, 0xAF, 0x50), QColor(0x21, 0x96, 0xF3),
                                 QColor(0xE9, 0x1E, 0x63), QColor(0x9C, 0x27, 0xB0), QColor(0x00, 0x96, 0x88),
                                 QColor(0x79, 0x55, 0x48)};
  QByteArray list = "{\"stickers\":[";
  // Sticker i gets the id "si" and the file_id "i", and its disc is saved as si.png; localPath
  // below relies on that naming.
  for (int i = 0; i < colours.size(); ++i) {
    QImage image(256, 256, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colours.at(i));
    p.setPen(Qt::NoPen);
    // The disc spans 16 to 240 of the 256 pixels, which leaves a transparent margin of 16 on each
    // side.
    p.drawEllipse(QRect(16, 16, 224, 224));
    p.end();
    image.save(dir.filePath(QStringLiteral("s%1.png").arg(i)));
    list += (i ? "," : "") + QByteArray("{\"id\":\"s") + QByteArray::number(i) + "\",\"file_id\":\"" + QByteArray::number(i) + "\"}";
  }
  // No smissing.png is written, so localPath answers this last sticker with an empty string. The
  // leading comma counts on the loop having written at least one entry.
  list += ",{\"id\":\"m\",\"file_id\":\"missing\"}]}";
  peer.route("GET", "/v1/stickers", PeerResponse::envelope(0, list));
  Stickers stickers(api);
  // The spy is connected before load(), so the signal is caught however soon it comes.
  QSignalSpy changed(&stickers, &Stickers::changed);
  stickers.load();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !changed.isEmpty(); }));
  // Holds dir by reference; dir is declared before the panels and outlives them.
  const auto localPath = [&dir](const QString& fileId) {
    const QString path = dir.filePath(QStringLiteral("s%1.png").arg(fileId));
    return QFile::exists(path) ? path : QString();
  };

  // The official pack: one group with a cover and named items.
  QDir(dir.path()).mkpath(QStringLiteral("pack/g"));
  StickerGroup group;
  group.name.insert(QStringLiteral("en"), QStringLiteral("Waves"));
  group.cover = QStringLiteral("g/cover.png");
  for (int i = 0; i < 4; ++i) {
    QImage image(128, 128, QImage::Format_ARGB32);
    image.fill(colours.at(i).lighter(130));
    image.save(dir.filePath(QStringLiteral("pack/g/%1.png").arg(i)));
    StickerItem item;
    item.file = QStringLiteral("g/%1.png").arg(i);
    item.name.insert(QStringLiteral("en"), QStringLiteral("Wave %1").arg(i));
    group.items.append(item);
  }
  // No clip.mp4 is written to the pack, so the panel also gets a video item without a file behind
  // it, and without a name.
  StickerItem video;
  video.file = QStringLiteral("g/clip.mp4");
  group.items.append(video);
  // Comes after the loop, since the cover is a copy of the first item's picture.
  QFile::copy(dir.filePath(QStringLiteral("pack/g/0.png")), dir.filePath(QStringLiteral("pack/g/cover.png")));
  // The item and cover paths are relative to the pack directory given here: "g/0.png" stands for
  // pack/g/0.png.
  StickerPanel::setOfficialCatalog(ActiveStickerPack{{group}, dir.filePath(QStringLiteral("pack"))});

  {
    auto* panel = new StickerPanel(&stickers, localPath, englishTexts(), nullptr);
    savePopup(panel, QStringLiteral("sticker_panel_saved"));
    panel->selectTab(0);
    savePopup(panel, QStringLiteral("sticker_panel_official"));
    delete panel;
  }
  // This list is never loaded and stays empty, while the official catalog set above is still in
  // place.
  Stickers empty(api);
  auto* panel = new StickerPanel(&empty, localPath, englishTexts(), nullptr);
  savePopup(panel, QStringLiteral("sticker_panel_empty"));
  delete panel;
}

TEST_P(FavoritesGallery, FavoritePicker) {
  const qint64 now = serverNowMs();
  auto item = [](const QString& id, qint64 created, const QJsonObject& message) {
    FavoriteItem f;
    f.id = id;
    f.createdMs = created;
    f.message = message;
    return f;
  };
  const QJsonObject text{{QStringLiteral("type"), QStringLiteral("MSG_TEXT")},
                         {QStringLiteral("text"), QJsonObject{{QStringLiteral("text"),
                                                               QStringLiteral("Meeting notes: bring the quarterly "
                                                                              "figures and the new layout drafts")}}}};
  const QJsonObject file{{QStringLiteral("type"), QStringLiteral("MSG_FILE")},
                         {QStringLiteral("media"), QJsonObject{{QStringLiteral("name"), QStringLiteral("budget-2026.xlsx")}}}};
  const QJsonObject image{{QStringLiteral("type"), QStringLiteral("MSG_IMAGE")}};
  // The ages are one minute, 25 hours and 40 days. 40LL keeps the last product in 64 bits:
  // 3'456'000'000 is more than a 32-bit int holds.
  FavoritePickerDialog dialog({item(QStringLiteral("1"), now - 60'000, text), item(QStringLiteral("2"), now - 90'000'000, file),
                               item(QStringLiteral("3"), now - 40LL * 86'400'000, image)},
                              englishTexts(), nullptr);
  dialog.setCurrentRow(1);
  saveGalleryPicture(&dialog, QStringLiteral("favorite_picker"), dark(), QSize(420, 520));
}

TEST_P(FavoritesGallery, FilesPage) {
  const qint64 now = serverNowMs();
  // Takes an age instead of a time, so that the entries stay equally old whenever the test runs.
  auto entry = [now](const QString& conv, const QString& title, const QString& name, qint64 size, qint64 ago,
                     const QString& sender, bool mine, bool local) {
    ChatFileEntry e;
    e.convId = conv;
    e.convTitle = title;
    e.fileName = name;
    e.fileSize = size;
    e.sendTimeMs = now - ago;
    e.senderId = sender;
    e.senderName = sender == QLatin1String("u2") ? QStringLiteral("Bob") : QStringLiteral("Carol");
    e.isMine = mine;
    // A non-empty path marks the entry as present on this machine; the test itself writes no such
    // file.
    e.localPath = local ? QStringLiteral("/tmp/x") : QString();
    return e;
  };
  // Ages of one minute, one hour, 25 hours and five days, sizes from 900 bytes to 2.4 MB, and two
  // entries that share the conversation c1.
  const QList<ChatFileEntry> entries = {
      entry("c1", "Design team", "layout-drafts-v3.pdf", 2'400'000, 60'000, "u2", false, true),
      entry("c2", "Carol", "holiday.jpg", 830'000, 3'600'000, "u3", false, false),
      entry("c1", "Design team", "budget-2026.xlsx", 45'000, 90'000'000, "me", true, true),
      entry("c3", "Family", "recipe.txt", 900, 5LL * 86'400'000, "me", true, false)};
  FilesPage page([entries] { return entries; }, englishTexts(), nullptr);
  saveGalleryPicture(&page, QStringLiteral("files_page"), dark(), QSize(640, 520));
  // Gets an empty first argument in place of the callback that returns the entries.
  FilesPage empty({}, englishTexts(), nullptr);
  saveGalleryPicture(&empty, QStringLiteral("files_page_empty"), dark(), QSize(640, 520));
}

// The generator names the runs Light and Dark instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Themes, FavoritesGallery, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace pellumo::desktop::test
