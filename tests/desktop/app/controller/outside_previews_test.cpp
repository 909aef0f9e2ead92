// Every preview of a text from outside (names, notes, favourites, posts' comments, notices, tool
// tips, titles) fed ten megabytes: what each lays out, measures, shows and tells in its tips is a
// bounded prefix. One row per preview widget; a preview added later joins the table.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "desktop/channels/comments_dialog.h"
#include "desktop/chat/actions/notice_bar.h"
#include "desktop/chat/actions/pin_bar.h"
#include "desktop/chat/composer/composer_bar.h"
#include "desktop/favorites/favorites.h"
#include "desktop/favorites/favorites_page.h"
#include "desktop/favorites/note_share_dialog.h"
#include "desktop/favorites/sticker_panel.h"
#include "desktop/host/api_client.h"
#include "desktop/host/text_bounds.h"
#include "desktop/notes/note_share.h"
#include "desktop/notes/note_store.h"
#include "desktop/ui/eliding_label.h"
#include "desktop/ui/plain_text_labels.h"
#include "desktop/viewers/documents/doc_viewer.h"
#include "tests/support/english_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"
#include "tests/support/test_tmp.h"

namespace pellumo::desktop::test {
namespace {

// Far more than any preview shows, far less than what came.
constexpr qsizetype kShownBound = 20000;
// Applied to tool tips, window titles and accessible names alike, which get a tighter limit than
// the texts of labels, buttons and list rows. For a rich text tip the markup counts too.
constexpr qsizetype kTipBound = 4096;
// In pixels, checked against each widget's size hint. A label that measured the whole text on one
// line would ask for far more and could stretch the window around it.
constexpr int kWidthBound = 20000;

// Built once on the first call and then handed out by reference, so the many rows share one string
// instead of building ten megabytes each.
const QString& huge() {
  static const QString text = [] {
    QString t;
    t.reserve(10 << 20);
    // Pieces run from "word0 " to "word96 " and then repeat, six or seven characters each. The
    // loop stops at the first size of at least 10485760, so the text overshoots by at most six
    // characters. The spaces give word wrapping places to break.
    for (int i = 0; t.size() < (10 << 20); ++i) t += QStringLiteral("word%1 ").arg(i % 97);
    return t;
  }();
  return text;
}

// One entry of the table. The name goes into the failure trace, and make gets a temporary
// directory that is new for each row and outlives the widget it builds.
struct Row {
  const char* name;
  // Makes the preview with the text; the test owns what it returns.
  std::function<std::unique_ptr<QWidget>(QTemporaryDir& dir)> make;
};

// Every widget of the preview: its texts, tips, titles and wanted width.
void expectBounded(QWidget* root) {
  // findChildren searches the whole tree below root but leaves root itself out, hence the prepend.
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* widget : widgets) {
    SCOPED_TRACE(widget->metaObject()->className() + std::string(" ") + widget->objectName().toStdString());
    EXPECT_LE(widget->toolTip().size(), kTipBound);
    EXPECT_LE(widget->windowTitle().size(), kTipBound);
    EXPECT_LE(widget->accessibleName().size(), kTipBound);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      EXPECT_LE(label->text().size(), kShownBound);
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      EXPECT_LE(button->text().size(), kShownBound);
    }
    // Rows of a list are not child widgets, so their texts are read from the model: the display
    // text of column 0 for each top-level row. An empty model checks nothing here, so a row that
    // fills its list asynchronously has to wait for it inside make.
    if (auto* list = qobject_cast<QAbstractItemView*>(widget); list != nullptr && list->model() != nullptr) {
      const QAbstractItemModel& rows = *list->model();
      for (int i = 0; i < rows.rowCount(); ++i) EXPECT_LE(rows.index(i, 0).data().toString().size(), kShownBound) << i;
    }
    EXPECT_LE(widget->sizeHint().width(), kWidthBound);
  }
}

// Holds what previews refer to but do not own. Members are destroyed in reverse order, so the
// store and favorites go before the api client that favorites was built on, and the peer goes
// last.
class OutsidePreviews : public ::testing::Test {
 protected:
  // Widgets need a running application object, so it is made before any row builds one.
  OutsidePreviews() { qtApp(); }
  testing::TestPeer peer;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<Favorites> favorites;
  std::unique_ptr<NoteStore> store;
};

TEST_F(OutsidePreviews, EveryPreviewOfTenMegabytesShowsABoundedPrefix) {
  ASSERT_TRUE(peer.start());
  api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 5000);
  // Comments of a channel post, one of them ten megabytes.
  const QJsonObject comment{{"id", "c1"}, {"user_id", "7"}, {"text", huge()}, {"created_ms", 1700000000000.0}};
  // The same envelope answers whatever is requested, so the handler needs no routing. has_more is
  // false, so the reply presents itself as the complete list.
  peer.setHandler([comment](const testing::PeerRequest&) {
    return testing::PeerResponse::envelope(
        0, QJsonDocument(QJsonObject{{"comments", QJsonArray{comment}}, {"has_more", false}}).toJson(QJsonDocument::Compact));
  });
  const QList<Row> rows = {
      {"eliding label",
       [](QTemporaryDir&) {
         auto label = std::make_unique<ElidingLabel>();
         label->setFullText(huge());
         return label;
       }},
      {"tool tip",
       [](QTemporaryDir&) {
         auto label = std::make_unique<QLabel>(QStringLiteral("x"));
         // The bound is checked on the converted text, so the conversion itself has to cut; the
         // label adds no limit of its own.
         label->setToolTip(plainToRichText(huge()));
         return label;
       }},
      {"favourite and note cards",
       [this](QTemporaryDir& dir) {
         const QJsonObject message{{"type", "MSG_TEXT"}, {"text", QJsonObject{{"text", huge()}}}};
         // The tag is huge as well as the message text, so both parts of a favourite's card are
         // put to the test.
         const QJsonObject item{{"id", "f1"},          {"conv_id", "s_1_2"}, {"seq", "1"}, {"version", 1},
                                {"created_ms", 10.0}, {"message", message}, {"tags", QJsonArray{huge()}}};
         QFile cache(dir.filePath(QStringLiteral("favorites_cache.json")));
         EXPECT_TRUE(cache.open(QIODevice::WriteOnly));
         cache.write(QJsonDocument(QJsonObject{{"since_version", "1"}, {"items", QJsonArray{item}}}).toJson());
         // Closing flushes the file before Favorites opens it by name.
         cache.close();
         // Kept in the fixture, as is the store below, because the page receives plain pointers
         // and is still used after this lambda returns.
         favorites = std::make_unique<Favorites>(*api);
         favorites->loadCache(cache.fileName());
         // The cache is read asynchronously. Building the page earlier could measure it before the
         // huge item is there.
         EXPECT_TRUE(testing::TestPeer::waitFor([this] { return !favorites->isReadingCache(); }));
         store = std::make_unique<NoteStore>(dir.filePath(QStringLiteral("notes.json")));
         Note note;
         note.id = 1;
         note.version = 1;
         note.title = huge();
         note.body = huge();
         note.tags = {huge()};
         note.updatedAt = 20;
         EXPECT_TRUE(saveNotes(*store, {note}, 2));
         auto page = std::make_unique<FavoritesPage>(favorites.get(), englishTexts(), nullptr);
         // Names and conversation titles come through these callbacks, so they are made huge too.
         page->myNameResolver = [] { return huge(); };
         page->convTitleResolver = [](const QString&) { return huge(); };
         page->setNoteStore(store.get());
         page->resize(700, 600);
         page->show();
         // Handles the events posted by resizing and showing, so the page is measured after it has
         // been laid out.
         QCoreApplication::processEvents();
         return page;
       }},
      {"shared note",
       [](QTemporaryDir&) {
         NoteShare share;
         share.shareId = QStringLiteral("s1");
         share.title = huge();
         share.body = huge();
         // Stresses the number of tasks as well as their length: 100000 short ones, then one huge
         // task at the very end.
         for (int i = 0; i < 100000; ++i) share.tasks.append({QStringLiteral("task %1").arg(i), false});
         share.tasks.append({huge(), true});
         return std::make_unique<NoteShareDialog>(share, englishTexts(), nullptr);
       }},
      {"group notice bar",
       [](QTemporaryDir&) {
         auto bar = std::make_unique<NoticeBar>(englishTexts(), nullptr);
         bar->setNotice(huge());
         return bar;
       }},
      {"reply bar",
       [](QTemporaryDir&) {
         auto bar = std::make_unique<ComposerBar>(englishTexts(), QStringLiteral("replyBar"), nullptr);
         bar->showReplyText(huge());
         return bar;
       }},
      {"pinned message bar",
       [](QTemporaryDir&) {
         auto bar = std::make_unique<PinBar>(englishTexts(), nullptr);
         bar->resize(600, 40);
         bar->setPins({PinBar::Entry{1, huge()}}, true);
         return bar;
       }},
      {"document title",
       [](QTemporaryDir&) {
         auto viewer = std::make_unique<DocViewer>(englishTexts());
         viewer->setTitle(huge());
         return viewer;
       }},
      {"sticker pack names",
       [this](QTemporaryDir& dir) {
         StickerGroup group;
         group.name.insert(QStringLiteral("en"), huge());
         StickerItem item;
         item.file = QStringLiteral("g/a.png");
         item.name.insert(QStringLiteral("en"), huge());
         group.items = {item};
         // Set through a static call rather than on one panel, so it must come before the panel is
         // built, and it is emptied again below to keep the huge names out of later rows.
         StickerPanel::setOfficialCatalog(ActiveStickerPack{{group}, dir.path()});
         auto panel = std::make_unique<StickerPanel>(nullptr, StickerPanel::LocalPath(), englishTexts(), nullptr);
         panel->selectTab(0);
         StickerPanel::setOfficialCatalog({});
         return panel;
       }},
      {"channel post comments",
       [this](QTemporaryDir&) {
         auto dialog = std::make_unique<CommentsDialog>(*api, QStringLiteral("5"), 9, QStringLiteral("1"),
                                                        [](const QString&) { return huge(); }, englishTexts(), nullptr);
         // The comments arrive from the peer over HTTP. Without this wait the list would be empty
         // and its rows would go unchecked.
         EXPECT_TRUE(testing::TestPeer::waitFor([&dialog] {
           const QListView* list = dialog->findChild<QListView*>();
           return list && list->model()->rowCount() > 0;
         }));
         return dialog;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QTemporaryDir dir(testTmpRoot() + QStringLiteral("/previews-XXXXXX"));
    std::unique_ptr<QWidget> preview = row.make(dir);
    ASSERT_NE(preview, nullptr);
    expectBounded(preview.get());
    // The preview goes first because it may still point at favorites and the store. The directory
    // is declared before the preview and is removed at the end of the pass, after all of them.
    preview.reset();
    favorites.reset();
    store.reset();
  }
  // What the delegates of lists paint through, and the helper itself.
  const QFontMetrics metrics{QFont()};
  // A width of 1 << 30 pixels leaves room for the whole text, so the character limit has to do the
  // cutting. The + 1 allows one character beyond the limit.
  EXPECT_LE(elidedPreview(metrics, huge(), 1 << 30).size(), kLineTextLimit + 1);
  EXPECT_LE(previewLine(huge()).size(), kLineTextLimit + 1);
  EXPECT_LE(previewParagraphs(huge()).size(), kParagraphTextLimit + 1);
}

}  // namespace
}  // namespace pellumo::desktop::test
