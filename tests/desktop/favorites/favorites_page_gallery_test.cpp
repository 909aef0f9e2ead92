// Pictures of the favourites page (inline and side-panel looks with every card kind, the empty hint,
// the text view) and the shared-note dialog in both modes; light and dark, English, Chinese and
// Arabic (right to left), in <build>/gallery/.
#include <QApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "desktop/favorites/favorites.h"
#include "desktop/favorites/favorites_page.h"
#include "desktop/favorites/note_share_dialog.h"
#include "desktop/notes/note_store.h"
#include "tests/support/api_peer_test.h"
#include "tests/support/english_texts.h"
#include "tests/support/gallery.h"
#include "tests/support/gallery_theme.h"
#include "tests/support/test_tmp.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerResponse;
using testing::TestPeer;

// Renders the favourites page and the shared-note dialog into gallery pictures, once for each
// Look, a pair of theme and language. SetUp applies the theme and the layout direction to the
// whole application, so TearDown has to put both back. In the page test feed() brings five
// favourites in through a real sync with the test peer and saves one note, then prepare() connects
// the page to the resolvers and the note store. The checks go no further than each picture being
// made; name() carries the language, and the dark flag is passed on separately.
struct Look {
  bool dark;
  const char* language;
};

// Builds a favourite as the peer sends it. The message is taken by value, so setting the sender to
// "7" leaves the caller's object alone; a time in milliseconds is far below 2^53 and stays exact
// as a double.
QJsonObject fav(const QString& id, QJsonObject message, qint64 created, const QStringList& tags = {}) {
  message.insert(QStringLiteral("sender_id"), "7");
  return QJsonObject{{"id", id},         {"conv_id", "s_1_2"}, {"seq", "1"}, {"version", 1},
                     {"created_ms", double(created)}, {"message", message}, {"tags", QJsonArray::fromStringList(tags)}};
}

class FavoritesPageGallery : public ApiPeerTest, public ::testing::WithParamInterface<Look> {
 protected:
  void SetUp() override {
    // The base goes first, because the tests build on its peer and api; TearDown runs in the
    // opposite order.
    ApiPeerTest::SetUp();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no picture is tried without
    // a directory.
    ASSERT_TRUE(dir.isValid());
    theme.apply(GetParam().dark);
    rtl = QLatin1String(GetParam().language) == QLatin1String("ar");
    QApplication::setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  }
  void TearDown() override {
    QApplication::setLayoutDirection(Qt::LeftToRight);
    GalleryTheme::restore();
    ApiPeerTest::TearDown();
  }
  const I18n& texts() const { return translationTables(GetParam().language); }
  // The hyphen of the language goes: "page_empty" in zh-CN gives favorites_page_empty_zhCN.
  QString name(const char* what) const {
    return QStringLiteral("favorites_%1_%2").arg(QLatin1String(what), QString::fromLatin1(GetParam().language).remove('-'));
  }
  // Writes a gradient into the temporary directory and returns its path. The fill covers the whole
  // image, so no clearing is needed first.
  QString picture(const QString& file, QColor from, QColor to) {
    QImage image(320, 240, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 320, 240);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.end();
    image.save(dir.filePath(file));
    return dir.filePath(file);
  }
  // An ASSERT in here leaves feed() alone; the calling test goes on with whatever was loaded.
  void feed(Favorites& service) {
    const bool zh = QLatin1String(GetParam().language) == QLatin1String("zh-CN");
    const bool ar = rtl;
    auto text = [](const QString& t) { return QJsonObject{{"type", "MSG_TEXT"}, {"text", QJsonObject{{"text", t}}}}; };
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // One card of each kind, aged one minute, one hour, one day, two days and 40 days. The English
    // text carries a <b> tag, to show whether markup is taken literally, and sender 8 in the
    // merged record has no entry in sender_names.
    QJsonArray list{
        fav("t", text(zh ? QStringLiteral("明天下午三点在会议室开会，记得带上季度报告") : ar ? QStringLiteral("اجتماع الغد في الساعة الثالثة، لا تنس التقرير")
                                                                          : QStringLiteral("Meeting tomorrow at 3 pm in room B — bring the quarterly report <b>please</b>")),
            now - 60000, {"work"}),
        fav("p", QJsonObject{{"type", "MSG_IMAGE"}, {"media", QJsonObject{{"file_id", "img"}, {"name", "beach.jpg"}}}}, now - 3600000),
        fav("f", QJsonObject{{"type", "MSG_FILE"}, {"media", QJsonObject{{"file_id", "doc"}, {"name", "report.final.pdf"}, {"size", 1536000}}}},
            now - 86400000),
        fav("v", QJsonObject{{"type", "MSG_VOICE"}, {"media", QJsonObject{{"file_id", "0"}}}}, now - 2 * 86400000),
        fav("m", QJsonObject{{"type", "MSG_MERGED"},
                             {"merged", QJsonObject{{"title", zh ? "与安的聊天记录" : "Chat with Ann"},
                                                    {"sender_names", QJsonObject{{"7", zh ? "安" : "Ann"}}},
                                                    {"items", QJsonArray{QJsonObject{{"sender_id", "7"}, {"type", "MSG_TEXT"},
                                                                                     {"text", QJsonObject{{"text", zh ? "你好" : "Hello there"}}}},
                                                                         QJsonObject{{"sender_id", "8"}, {"type", "MSG_IMAGE"}}}}}}},
            now - 40LL * 86400000)};
    const QByteArray body = QJsonDocument(QJsonObject{{"favorites", list}, {"version", 1}, {"has_more", false}})
                                .toJson(QJsonDocument::Compact);
    peer.route("GET", "/v1/favorites", PeerResponse::envelope(0, body));
    // Connected before sync(), so that the end of the sync cannot be missed.
    QSignalSpy finished(&service, &Favorites::finished);
    service.sync();
    ASSERT_TRUE(TestPeer::waitFor([&] { return !finished.isEmpty(); }));
    Note note;
    note.id = 1;
    note.version = 1;
    note.title = zh ? QStringLiteral("购物清单") : ar ? QStringLiteral("قائمة التسوق") : QStringLiteral("Groceries & more");
    note.body = zh ? QStringLiteral("牛奶、面包、鸡蛋") : QStringLiteral("Milk, bread, eggs");
    note.tags = {QStringLiteral("home"), QStringLiteral("todo")};
    // Two minutes old, which puts the note between the text (one minute) and the picture (one
    // hour).
    note.updatedAt = now - 120000;
    ASSERT_TRUE(saveNotes(store, {note}, 2));
  }
  void prepare(FavoritesPage& page) {
    const QString img = picture(QStringLiteral("beach.png"), QColor("#2f6bff"), QColor("#f5c542"));
    // Answers for "img" alone; the ids "doc" and "0" get an empty path, as media without a local
    // file.
    page.mediaResolver = [img](const QString& id) { return id == QLatin1String("img") ? img : QString(); };
    page.senderNameResolver = [](const QString&, const QString&) { return QStringLiteral("Ann"); };
    page.myNameResolver = [] { return QStringLiteral("Me"); };
    page.setNoteStore(&store);
  }

  // Declared before store, whose initialiser already asks dir for the path of notes.json.
  QTemporaryDir dir{testTmpRoot() + QStringLiteral("/favgallery-XXXXXX")};
  NoteStore store{dir.filePath(QStringLiteral("notes.json"))};
  GalleryTheme theme;
  bool rtl = false;
};

TEST_P(FavoritesPageGallery, PageLooksAndTextView) {
  Favorites service(*api);
  {
    // Taken before feed(), while the service holds nothing, and closed before the filled page is
    // built.
    FavoritesPage empty(&service, texts(), nullptr);
    EXPECT_FALSE(saveGalleryPicture(&empty, name("page_empty"), GetParam().dark, QSize(640, 520)).isNull());
  }
  feed(service);
  FavoritesPage page(&service, texts(), nullptr);
  prepare(page);
  EXPECT_FALSE(saveGalleryPicture(&page, name("page_inline"), GetParam().dark, QSize(640, 900)).isNull());

  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  QWidget* side = page.sidePanel(&window);
  // At least 220 pixels, or the panel's own width where a language needs more; the page takes the
  // rest of the 960.
  side->setFixedWidth(std::max(220, page.sidePanelWidth()));
  layout->addWidget(side);
  layout->addWidget(&page, 1);
  EXPECT_FALSE(saveGalleryPicture(&window, name("page_side"), GetParam().dark, QSize(960, 900)).isNull());
  layout->removeWidget(&page);
  // Adding the page to the layout made it a child of window. Both are on the stack and window is
  // destroyed first, so it would delete the page as its child unless the page is detached here.
  page.setParent(nullptr);

  // Looked up by id, since the note among the favourites shifts the row numbers.
  int merged = -1;
  for (int i = 0; i < page.rowList().size(); ++i)
    if (!page.rowList().at(i).isNote && page.rowList().at(i).favorite.id == QLatin1String("m")) merged = i;
  ASSERT_GE(merged, 0);
  page.openAt(merged);
  ASSERT_NE(page.textView(), nullptr);
  page.textView()->setWindowModality(Qt::NonModal);
  EXPECT_FALSE(saveGalleryPicture(page.textView(), name("text_view"), GetParam().dark, QSize(480, 360)).isNull());
}

TEST_P(FavoritesPageGallery, SharedNoteDialog) {
  const bool zh = QLatin1String(GetParam().language) == QLatin1String("zh-CN");
  NoteShare plain;
  plain.title = zh ? QStringLiteral("周末计划") : QStringLiteral("Weekend <b>plan</b>");
  plain.body = zh ? QStringLiteral("周六去爬山，周日整理房间。") : QStringLiteral("Hike on Saturday, tidy up on Sunday.\nBring <snacks> & water.");
  // The flag is the done state, so the picture shows one ticked and one open task.
  plain.tasks = {{zh ? QStringLiteral("买水") : QStringLiteral("Buy water"), true},
                 {zh ? QStringLiteral("查天气") : QStringLiteral("Check the weather"), false}};
  plain.attachmentCount = 2;
  plain.locationCount = 1;
  {
    NoteShareDialog dialog(plain, texts(), nullptr);
    dialog.showError(texts().tr(QStringLiteral("common.network_error")));
    EXPECT_FALSE(saveGalleryPicture(&dialog, name("share_plain"), GetParam().dark, QSize(440, 500)).isNull());
  }
  // Keeps the title, body, tasks and counts; the filled block list alone switches the dialog to
  // its block mode.
  NoteShare blocks = plain;
  blocks.blocks = QJsonArray{
      QJsonObject{{"id", "a"}, {"type", "heading"}, {"level", 1}, {"text", plain.title}},
      QJsonObject{{"id", "b"}, {"type", "paragraph"}, {"runs", QJsonArray{QJsonObject{{"text", plain.body}}}}},
      QJsonObject{{"id", "c"}, {"type", "todo"}, {"done", true}, {"text", plain.tasks.first().text}},
      QJsonObject{{"id", "d"}, {"type", "file"}, {"file_id", "9"}, {"name", "route.gpx"}, {"size", 20480}}};
  NoteShareDialog dialog(blocks, texts(), nullptr);
  // No saveRequested handler is set, so showSaved() stands in for the answer to this click and
  // brings up the saved state.
  dialog.saveButton()->click();
  dialog.showSaved();
  EXPECT_FALSE(saveGalleryPicture(&dialog, name("share_blocks"), GetParam().dark, QSize(440, 500)).isNull());
}

// Three languages in two themes give six runs of each test.
INSTANTIATE_TEST_SUITE_P(Looks, FavoritesPageGallery,
                         ::testing::Values(Look{false, "en"}, Look{true, "en"}, Look{false, "zh-CN"}, Look{true, "zh-CN"},
                                           Look{false, "ar"}, Look{true, "ar"}),
                         [](const auto& info) {
                           // GoogleTest allows letters, digits and underscores in these names,
                           // hence zhCN_dark without the hyphen.
                           return QStringLiteral("%1_%2")
                               .arg(QString::fromLatin1(info.param.language).remove('-'),
                                    info.param.dark ? QStringLiteral("dark") : QStringLiteral("light"))
                               .toStdString();
                         });

}  // namespace
}  // namespace pellumo::desktop::test
