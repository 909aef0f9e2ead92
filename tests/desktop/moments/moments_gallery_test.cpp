// Pictures of the moments page, its cover and the compose dialog, light and dark, in English,
// Chinese and Arabic (right to left), in <build>/gallery/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include "desktop/moments/moment_compose_dialog.h"
#include "desktop/moments/moment_cover.h"
#include "desktop/moments/moments_page.h"
#include "tests/desktop/moments/moments_test_support.h"
#include "tests/support/english_texts.h"
#include "tests/support/gallery.h"
#include "tests/support/gallery_theme.h"

namespace pellumo::desktop::test {
namespace {

// Draws the moments page, its cover and the compose dialog once for each look and saves every
// state as a picture. The tests only check that an image came back, so the appearance itself is
// left to whoever opens the files. The theme and the layout direction belong to the whole
// application: the fixture sets them before a widget is built and puts them back afterwards. The
// widgets get sample records and gradient files made on the spot, without loading a feed from the
// peer.
struct Look {
  bool dark;
  const char* language;
};

// Paints a diagonal gradient, saves it in the test's own directory and returns the path. The
// name's suffix picks the file format.
QString picture(const QTemporaryDir& dir, const QString& name, QColor from, QColor to, QSize size = QSize(300, 300)) {
  // A new QImage starts with undefined pixels; the fill below covers all of them.
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, size.width(), size.height());
  gradient.setColorAt(0, from);
  gradient.setColorAt(1, to);
  painter.fillRect(image.rect(), gradient);
  // Painting ends before the save, so the file is written from finished pixels.
  painter.end();
  const QString path = dir.filePath(name);
  image.save(path);
  return path;
}

class MomentsGallery : public ::testing::TestWithParam<Look> {
 protected:
  void SetUp() override {
    // A failed assertion here makes the test framework skip the test body, so no widget is built
    // on a broken fixture.
    ASSERT_TRUE(fx.started);
    ASSERT_TRUE(dir.isValid());
    theme.apply(GetParam().dark);
    rtl = QLatin1String(GetParam().language) == QLatin1String("ar");
    QApplication::setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    // Whatever a widget asks of the peer gets code 0 and an empty object.
    fx.peer.setHandler([](const PeerRequest&) { return PeerResponse::envelope(0, "{}"); });
  }
  // Runs after a failed SetUp too. Without it an Arabic look would leave the next test mirrored.
  void TearDown() override {
    QApplication::setLayoutDirection(Qt::LeftToRight);
    GalleryTheme::restore();
  }
  const I18n& texts() const { return translationTables(GetParam().language); }
  // Gives for example moments_page_zh-CN. Light and dark share this name; the saver is told the
  // shade separately.
  QString name(const char* what) const {
    return QStringLiteral("moments_%1_%2").arg(QLatin1String(what), QLatin1String(GetParam().language));
  }

  FeedFixture fx;
  GalleryTheme theme;
  // Outlives the widgets, which are locals of the test body, so the picture files exist as long as
  // something may load them.
  QTemporaryDir dir;
  bool rtl = false;
};

TEST_P(MomentsGallery, Page) {
  // Only Chinese has its own sample texts. The Arabic looks use the English ones, which shows
  // left-to-right content inside a mirrored page.
  const bool zh = QLatin1String(GetParam().language) == QLatin1String("zh-CN");
  // Qt can take an ampersand in a label for a shortcut mark, so "Omar & Co" shows whether names
  // are drawn as written.
  const QHash<QString, QString> names = zh ? QHash<QString, QString>{{"100", "我"}, {"7", "林小雨"}, {"8", "周杰"}, {"9", "王芳"}}
                                           : QHash<QString, QString>{{"100", "Me"}, {"7", "Lina Park"}, {"8", "Omar & Co"}, {"9", "Sam"}};
  QHash<QString, QString> paths;
  const QColor colours[] = {QColor("#ff7a59"), QColor("#2f6bff"), QColor("#22b07d"), QColor("#f5c542"), QColor("#8e44ad"),
                            QColor("#e91e63"), QColor("#00bcd4"), QColor("#795548"), QColor("#607d8b")};
  // Each picture runs from its own colour to the one three places on, wrapping at nine: f7 goes
  // from colour 7 to colour 1.
  for (int i = 0; i < 9; ++i)
    paths.insert(QStringLiteral("f%1").arg(i), picture(dir, QStringLiteral("f%1.png").arg(i), colours[i], colours[(i + 3) % 9]));
  // Takes consecutive pictures: media(1, 4) gives f1 to f4.
  auto media = [](int from, int n) {
    QList<MomentMedia> list;
    for (int i = from; i < from + n; ++i) list.append(MomentMedia{QStringLiteral("f%1").arg(i), "image", "image/png", 0, 0});
    return list;
  };
  // Times are set back from now, so the ages shown stay the same on whatever day the test runs.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  Moment text{"1", "7", zh ? "今天的晚霞真美，和朋友们一起散步到了河边。" : "Sunset walk by the river with friends. What a day!",
              {}, {"8", "100"}, {}, now - 5 * 60000, 0, {}};
  text.comments = {MomentComment{"c1", "8", "", zh ? "好美！" : "Beautiful & calm!", now},
                   MomentComment{"c2", "7", "8", zh ? "下次一起去" : "Join us next time", now}};
  Moment one{"2", "100", zh ? "新书到了" : "New book arrived", media(0, 1), {}, {}, now - 3 * 3600000, 0, {}};
  Moment four{"3", "8", QString(), media(1, 4), {"7"}, {}, now - 26 * 3600000, 0, {}};
  // The LL matters: 40 days are 3,456,000,000 ms, more than a 32-bit int can hold.
  Moment nine{"4", "9", zh ? "旅行照片" : "Trip photos", media(0, 9), {}, {}, now - 40LL * 24 * 3600000, 0, {}};
  // No path is known for v1, so the lookup gives an empty one and the card must do without a
  // picture.
  Moment video{"5", "7", zh ? "一段视频" : "A short clip", {MomentMedia{"v1", "video", "video/mp4", 0, 12000}}, {}, {}, now - 30000, 0, {}};
  // A long post and comment, and a word longer than the card: each wraps within the card.
  Moment longer{"6", "9",
                zh ? "周末去山里走了很久，看到了三个湖和一个瀑布，回来的时候很累但很开心。下次大家一起来吧！"
                   : "Walked for hours in the mountains last weekend, saw three lakes and a waterfall, and came back tired but happy. Next time everyone is welcome!",
                {}, {}, {}, now - 2 * 3600000, 0, {}};
  longer.comments = {MomentComment{"c3", "7", "", zh ? "下周末一起去吧，这次我们走湖边那条长长的路，顺便在瀑布下野餐" : "See you next weekend, and this time we take the long way round the lake together", now},
                     MomentComment{"c4", "100", "7", QStringLiteral("https://example.com/photos/2026/mountains/the-whole-album-of-the-trip"), now}};
  fx.feed->items = {text, longer, one, four, video, nine};
  fx.feed->unseenNotices = 3;
  MomentsPage page(fx.feed.get(), [names](const QString& id) { return names.value(id); },
                   [paths](const QString& id) { return paths.value(id); }, texts());
  // Captures by reference, which holds because names and paths are declared before the page and so
  // outlive it.
  page.setCoverProvider([&] { return MomentCoverInfo{paths.value("f1"), names.value("100"), QStringLiteral("100")}; });
  page.setStatusText(texts().tr(QStringLiteral("moment.deleted")), false);
  // Opens the comment box on moment 1 as a reply to comment c1, so the picture includes it.
  page.startComment(QStringLiteral("1"), QStringLiteral("c1"));
  const QImage image = saveGalleryPicture(&page, name("page"), GetParam().dark, QSize(620, 2400));
  EXPECT_FALSE(image.isNull());
  // A failed write says so in the failure colour.
  page.setStatusText(texts().tr(QStringLiteral("common.network_error")), true);
  EXPECT_FALSE(saveGalleryPicture(&page, name("page_failed"), GetParam().dark, QSize(620, 700)).isNull());
}

TEST_P(MomentsGallery, Cover) {
  MomentCover cover(texts());
  cover.setInfo({QString(), QStringLiteral("Lina Park"), QString()});
  EXPECT_FALSE(saveGalleryPicture(&cover, name("cover_plain"), GetParam().dark, QSize(560, MomentCover::kHeight)).isNull());
  // The picture is 1200 by 300 and the cover 560 wide, so it cannot be shown at its own size; the
  // name is too long for its room as well.
  cover.setInfo({picture(dir, "wide.png", QColor("#ffb199"), QColor("#ff0844"), QSize(1200, 300)),
                 QStringLiteral("A very long display name that does not fit beside the box at all"), QStringLiteral("7")});
  EXPECT_FALSE(saveGalleryPicture(&cover, name("cover_image"), GetParam().dark, QSize(560, MomentCover::kHeight)).isNull());
}

// One dialog goes through all four states in turn, and each picture builds on what the earlier
// steps left behind.
TEST_P(MomentsGallery, ComposeDialog) {
  MomentComposeDialog dialog(texts());
  EXPECT_FALSE(saveGalleryPicture(&dialog, name("compose_empty"), GetParam().dark, QSize(480, 360)).isNull());
  dialog.setText(QStringLiteral("Weekend picnic 🌳"));
  dialog.addMedia({picture(dir, "picnic1.png", Qt::green, Qt::yellow), picture(dir, "picnic2.png", Qt::cyan, Qt::blue),
                   picture(dir, "picnic3.png", Qt::magenta, Qt::red)});
  // Stands in for the people picker and must be set before visibility 2 is applied, which needs an
  // audience.
  dialog.audiencePicker = [](int) { return QStringList{"1", "2"}; };
  dialog.applyVisibility(2);
  EXPECT_FALSE(saveGalleryPicture(&dialog, name("compose_media"), GetParam().dark, QSize(480, 360)).isNull());
  dialog.showProgress(texts().tr(QStringLiteral("moment.uploading"), {{"index", "2"}, {"count", "3"}}));
  EXPECT_FALSE(saveGalleryPicture(&dialog, name("compose_posting"), GetParam().dark, QSize(480, 360)).isNull());
  dialog.showError(texts().tr(QStringLiteral("moment.upload_failed")));
  EXPECT_FALSE(saveGalleryPicture(&dialog, name("compose_error"), GetParam().dark, QSize(480, 360)).isNull());
}

INSTANTIATE_TEST_SUITE_P(Looks, MomentsGallery,
                         ::testing::Values(Look{false, "en"}, Look{true, "en"}, Look{false, "zh-CN"}, Look{true, "zh-CN"},
                                           Look{false, "ar"}, Look{true, "ar"}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the dash
                           // goes: zh-CN in dark becomes zhCN_dark.
                           return QStringLiteral("%1_%2")
                               .arg(QString::fromLatin1(info.param.language).remove('-'),
                                    info.param.dark ? QStringLiteral("dark") : QStringLiteral("light"))
                               .toStdString();
                         });

}  // namespace
}  // namespace pellumo::desktop::test
