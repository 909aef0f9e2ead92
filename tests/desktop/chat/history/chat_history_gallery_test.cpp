// Pictures of the chat history dialog: search results, files, the media grid and the calendar.
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QScrollBar>
#include <QSettings>

#include <gtest/gtest.h>

#include "desktop/chat/history/chat_history_dialog.h"
#include "tests/support/english_texts.h"
#include "tests/support/gallery.h"
#include "tests/support/gallery_theme.h"

namespace pellumo::desktop {
namespace {

// Runs once per theme; the parameter is true for dark. It saves pictures and compares nothing
// itself.
class ChatHistoryGallery : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    test::englishTexts();
    theme.apply(GetParam());
  }
  void TearDown() override {
    // Puts back what apply() changed, so the theme does not carry over into tests that run later
    // in the same process.
    test::GalleryTheme::restore();
  }
  test::GalleryTheme theme;
};

// Walks one dialog through its tabs and saves a picture after each step, so every step starts from
// the state the last one left.
TEST_P(ChatHistoryGallery, Tabs) {
  const bool dark = GetParam();
  // Times are relative to the run, three days back, so the dates in the pictures change from day
  // to day.
  const qint64 base = QDateTime::currentDateTime().addDays(-3).toMSecsSinceEpoch();
  const QString dir = qEnvironmentVariable("PELLUMO_TEST_TMP", QDir::tempPath()) + QStringLiteral("/history-gallery");
  QDir().mkpath(dir);
  QList<HistoryItem> media;
  for (int i = 0; i < 7; ++i) {
    HistoryItem item;
    item.seq = quint64(100 - i);
    // One hour apart, newest first, matching the falling sequence numbers.
    item.sendTimeMs = base - i * 3600000;
    item.isVideo = i == 2;
    item.localPath = dir + QStringLiteral("/p%1.png").arg(i);
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i * 45, 120, 220));
    if (i != 4) image.save(item.localPath);  // one file is missing: placeholder
    media << item;
  }
  QList<HistoryItem> files;
  for (const char* name : {"Quarterly plan.pdf", "Budget 2027.xlsx", "site-photos.zip"}) {
    HistoryItem item;
    item.seq = 50 + quint64(files.size());
    // One day apart, so the calendar, which is fed with these files too, has messages on three
    // different days.
    item.sendTimeMs = base - qint64(files.size()) * 86400000;
    item.text = QString::fromLatin1(name);
    item.detail = QStringLiteral("1.2 MB");
    files << item;
  }
  ChatHistoryDialog dialog(
      QStringLiteral("Product team"),
      [base](const QString&) {
        // Answers any query with the same two hits; both contain "review", the text searched for
        // below.
        return QList<HistorySearchHit>{
            {QStringLiteral("g_1"), 9, QStringLiteral("Can we move the design review to Thursday?"), base},
            {QStringLiteral("g_1"), 4, QStringLiteral("The review notes are in the shared folder"), base - 86400000}};
      },
      test::englishTexts());
  dialog.setItemProvider([&](HistoryCategory c) {
    if (c == HistoryCategory::Media) return media;
    if (c == HistoryCategory::Files) return files;
    if (c == HistoryCategory::Date) return files;
    return QList<HistoryItem>();
  });
  dialog.setMemberProvider([] { return QList<HistoryMember>{{QStringLiteral("u1"), QStringLiteral("Ann")}}; });
  dialog.setQuery(QStringLiteral("review"));
  test::saveGalleryPicture(&dialog, QStringLiteral("chat_history_search"), dark, QSize(420, 520));
  // The query also filters the file list, and none of the file names contains "review", so it has
  // to be cleared first.
  dialog.setQuery(QString());
  dialog.selectTab(1);
  test::saveGalleryPicture(&dialog, QStringLiteral("chat_history_files"), dark, QSize(420, 520));
  dialog.selectTab(2);
  test::saveGalleryPicture(&dialog, QStringLiteral("chat_history_media"), dark, QSize(420, 520));
  dialog.selectTab(4);
  test::saveGalleryPicture(&dialog, QStringLiteral("chat_history_date"), dark, QSize(420, 520));
  // A long grid scrolled half way: the cells that came into view got their pictures.
  for (int i = 7; i < 120; ++i) {
    // Repeats the first seven cells with their paths, so every seventh cell again lacks its file
    // and shows the placeholder.
    HistoryItem item = media.at(i % 7);
    item.seq = quint64(100 - i);
    media << item;
  }
  // Sets a provider again after the list has grown, since the tab was already filled with seven
  // cells.
  dialog.setItemProvider([&](HistoryCategory c) { return c == HistoryCategory::Media ? media : QList<HistoryItem>(); });
  dialog.selectTab(2);
  auto* grid = dialog.findChild<QListWidget*>(QStringLiteral("historyGrid"));
  ASSERT_NE(grid, nullptr);
  // The extra 40 pixels move the view off the exact middle of the range.
  grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 2 + 40);
  test::saveGalleryPicture(&dialog, QStringLiteral("chat_history_media_scrolled"), dark, QSize(420, 520));
}

// Names the instances Dark and Light instead of by index.
INSTANTIATE_TEST_SUITE_P(Themes, ChatHistoryGallery, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace pellumo::desktop
