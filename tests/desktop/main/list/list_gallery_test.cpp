// Pictures of the conversation list and of the side pane's search results, light and dark, in
// English, Chinese and Arabic (right to left).
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "desktop/main/list/conversation_list.h"
#include "desktop/main/list/side_pane_search.h"
#include "tests/desktop/main/list/list_test_support.h"
#include "tests/support/gallery.h"

namespace pellumo::desktop {
namespace {

using testing::row;
using testing::tables;

// Fills a side pane with one fixed set of conversations in one language and saves a picture of it
// in each state: plain list, archive, compact rows, search results, the same results in a short
// pane, and search history. wordsFor picks the texts, thirtyRows turns them into rows, and one
// parameterized test runs for six pairs of language and theme. The pictures share one pane, so
// each step starts from what the step before left, and a mode is switched back before the next
// picture.
struct Words {
  QStringList titles;
  QStringList previews;
  QString draft;
  QString query;
  QString hit;
  QString file;
};

// Titles and previews need ten entries each, because thirtyRows indexes both with i % 10. A
// language without its own branch gets the English texts. The fourth title, the hit and the file
// name contain the query in all three languages, so the search has something to find.
Words wordsFor(const QString& language) {
  if (language == QLatin1String("zh-CN")) {
    return {{"产品讨论组", "李明", "王芳", "设计周会", "新闻频道", "家人", "张伟", "读书会", "旅行计划", "前端小组"},
            {"明天上午十点开会", "好的，收到", "[图片]", "请看一下最新的设计稿", "今日要闻：天气转晴", "晚上回家吃饭吗？",
             "文件已经发给你了", "下周读《三体》", "机票订好了", "构建通过了"},
            "我晚点回复你",
            "设计",
            "设计稿已经更新，请查看",
            "设计规范.pdf"};
  }
  if (language == QLatin1String("ar")) {
    return {{"فريق المنتج", "أحمد", "فاطمة", "اجتماع التصميم", "قناة الأخبار", "العائلة", "يوسف", "نادي الكتاب",
             "خطة السفر", "فريق الواجهة"},
            {"الاجتماع غدًا الساعة العاشرة", "حسنًا، وصلت", "[صورة]", "يرجى مراجعة التصميم الجديد", "أخبار اليوم: طقس صافٍ",
             "هل ستعود للعشاء؟", "أرسلت لك الملف", "نقرأ الأسبوع القادم", "تم حجز التذاكر", "نجح البناء"},
            "سأرد عليك لاحقًا",
            "التصميم",
            "تم تحديث التصميم، يرجى المراجعة",
            "دليل التصميم.pdf"};
  }
  return {{"Product team", "Liam Carter", "Emma Brooks", "Design weekly", "News channel", "Family", "Noah Ellis",
           "Book club", "Trip planning", "Front-end crew"},
          {"Meeting tomorrow at 10", "Sounds good, got it", "[Photo]", "Please review the latest design draft",
           "Today: clear skies all day", "Coming home for dinner?", "Sent you the file", "Next week we read Dune",
           "Flights are booked", "The build passed"},
          "I'll get back to you later",
          "design",
          "The design draft is updated, please review",
          "Design guide.pdf"};
}

QList<ConversationItem> thirtyRows(const Words& w) {
  QList<ConversationItem> items;
  for (int i = 0; i < 30; ++i) {
    const int k = i % 10;
    // The position within the ten texts picks the form of the id: 4 gives c_, 0, 3, 6 and 9 give
    // g_, the rest s_1_ with 100 + i. Row 13 has k = 3 and becomes g_13; row 2 becomes s_1_102,
    // whose 1 is the own id the test sets.
    const QString id = k == 4 ? QStringLiteral("c_%1").arg(i) : k % 3 == 0 ? QStringLiteral("g_%1").arg(i)
                                                                           : QStringLiteral("s_1_%1").arg(100 + i);
    // From row 10 on the title carries the row number, so repeated words still differ. Rows 0 to 5
    // show a clock time with padded minutes (row 1 gives 10:07), later rows a date whose day stays
    // within 1 to 28 (row 28 wraps to 12/1).
    ConversationItem item = row(id, w.titles.at(k) + (i >= 10 ? QStringLiteral(" %1").arg(i) : QString()),
                                w.previews.at(k), i < 6 ? QStringLiteral("%1:%2").arg(9 + i).arg(i * 7 % 60, 2, 10, QChar(u'0'))
                                                        : QStringLiteral("12/%1").arg(1 + i % 28));
    item.pinned = i < 2;
    item.unread = (i % 4 == 1) ? static_cast<quint64>(i * 9) : 0;
    item.muted = i % 5 == 3;
    // Has to come after the unread count is set: row 13 meets both conditions, and its 13 * 9 =
    // 117 gives way to 4.
    if (item.muted) item.unread = 4;
    item.mentioned = i == 5;
    item.marked_unread = i == 7;
    item.locked = i == 4 || i == 11;
    // Rows 26 to 29 give the archive picture its content.
    item.archived = i >= 26;
    if (i == 2) item.draft = w.draft;
    if (i == 6) item.send_state = 2;
    if (i == 8) item.send_state = 0;
    items.append(item);
  }
  // Replaces the 9 that row 1 got in the loop, so that a pinned row shows a three-digit count.
  items[1].unread = 150;
  return items;
}

struct Shot {
  const char* language;
  bool dark;
};

class ListGallery : public ::testing::TestWithParam<Shot> {};

TEST_P(ListGallery, ConversationListAndSearchResults) {
  const Shot shot = GetParam();
  testing::ThemeScope theme(shot.dark);
  const QString language = QLatin1String(shot.language);
  const I18n& i18n = tables(shot.language);
  const Words words = wordsFor(language);
  // English pictures keep the bare name; the others add two letters, so zh-CN gives main_list_zh.
  const QString suffix = language == QLatin1String("en") ? QString() : u'_' + language.left(2);
  const auto direction = language == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight;

  QWidget pane;
  pane.setLayoutDirection(direction);
  pane.setObjectName(QStringLiteral("sidePane"));
  pane.setAutoFillBackground(true);
  auto* list = new ConversationList(&pane, &i18n);
  QList<ConversationItem> rows = thirtyRows(words);
  SidePaneSearchHooks hooks;
  // Holds rows by reference, so rows has to outlive every call of the hook. An id without a row is
  // shown as its own title.
  hooks.titleOf = [&rows](const QString& id) {
    for (const auto& item : rows)
      if (item.id == id) return item.title;
    return id;
  };
  hooks.applyConversationFilter = [&] {
    // The search is built from these hooks and so has no variable yet; it is looked up among the
    // pane's children at each call. The hook must therefore not run before the search exists.
    SidePaneSearch* s = pane.findChild<SidePaneSearch*>();
    const QString q = s->query();
    list->setItems(q.isEmpty() ? rows : ConversationList::filterItems(rows, q), !q.isEmpty());
  };
  auto* search = new SidePaneSearch(&pane, &i18n, hooks);
  auto* column = new QVBoxLayout(&pane);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* top = new QHBoxLayout;
  top->setContentsMargins(12, 10, 12, 10);
  top->setSpacing(8);
  search->placeTopBar(top);
  column->addLayout(top);
  search->placeHistory(column);
  column->addWidget(list, 1);
  search->placeSections(column);
  column->addStretch(0);
  search->setConversationList(list);
  search->setSelfUserId(QStringLiteral("1"));
  list->setItems(rows, false);
  search->setConversationRows(rows);
  list->selectConversation(rows.at(3).id);
  test::saveGalleryPicture(&pane, QStringLiteral("main_list") + suffix, shot.dark, QSize(340, 760));

  list->setArchiveView(true);
  test::saveGalleryPicture(&pane, QStringLiteral("main_list_archive") + suffix, shot.dark, QSize(340, 420));
  list->setArchiveView(false);

  list->setCompact(true);
  test::saveGalleryPicture(&pane, QStringLiteral("main_list_compact") + suffix, shot.dark, QSize(340, 560));
  list->setCompact(false);

  pellumo::ContactBook book;
  pellumo::ContactEntry friendEntry;
  friendEntry.friendId = "77";
  // Joins the fourth title to a person's name, so the friend matches the query and the contacts
  // section is not empty.
  friendEntry.nickname = (words.titles.at(3) + QStringLiteral(" · ") + words.titles.at(1)).toStdString();
  book.friends[friendEntry.friendId] = friendEntry;
  search->setContacts(book);
  search->setSearchGroups({{QStringLiteral("g_900"), words.query + QStringLiteral(" 2025")},
                           {QStringLiteral("g_901"), words.titles.at(0) + u' ' + words.query}});
  search->setMessageSearchProvider([&](const QString&) {
    return QList<MessageHit>{{rows.at(3).id, 4, words.hit, 1, false},
                             {rows.at(0).id, 5, words.previews.at(3), 2, false},
                             {rows.at(2).id, 6, words.file, 3, true}};
  });
  search->openSearch();
  search->setSearchText(words.query);
  // Runs the message search directly instead of waiting for the pause after typing.
  search->runMessageSearch();
  QCoreApplication::processEvents();
  test::saveGalleryPicture(&pane, QStringLiteral("main_search") + suffix, shot.dark, QSize(340, 900));
  // The pane at the window's least height, as the window keeps it: the sections' column scrolls,
  // shown at its top and at its end.
  pane.setMinimumSize(260, 436);
  test::saveGalleryPicture(&pane, QStringLiteral("main_search_short") + suffix, shot.dark, QSize(340, 436));
  auto* sections = pane.findChild<QScrollArea*>(QStringLiteral("searchSections"));
  // The scroll area is found by its object name; a changed name stops the test here instead of at
  // a null pointer.
  ASSERT_NE(sections, nullptr);
  sections->verticalScrollBar()->setValue(sections->verticalScrollBar()->maximum());
  test::saveGalleryPicture(&pane, QStringLiteral("main_search_short_end") + suffix, shot.dark, QSize(340, 436));
  // Lifts the least size again and scrolls back, so the history picture does not inherit the short
  // pane's state.
  pane.setMinimumSize(0, 0);
  sections->verticalScrollBar()->setValue(0);

  // Written straight to the settings before the text is emptied, since the empty field is what
  // brings the history up.
  QSettings().setValue(search->searchHistoryKey(), QStringList{words.query, words.titles.at(1), words.titles.at(7)});
  search->setSearchText(QString());
  search->runMessageSearch();
  QCoreApplication::processEvents();
  test::saveGalleryPicture(&pane, QStringLiteral("main_search_history") + suffix, shot.dark, QSize(340, 500));
  // The settings outlive the test, and the next case uses the same own id and so the same key.
  QSettings().remove(search->searchHistoryKey());
}

INSTANTIATE_TEST_SUITE_P(Shots, ListGallery,
                         ::testing::Values(Shot{"en", false}, Shot{"en", true}, Shot{"zh-CN", false},
                                           Shot{"zh-CN", true}, Shot{"ar", false}, Shot{"ar", true}),
                         [](const auto& info) {
                           QString name = QString::fromLatin1(info.param.language) + (info.param.dark ? "_dark" : "_light");
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so zh-CN in dark becomes zh_CN_dark.
                           name.replace(u'-', u'_');
                           return name.toStdString();
                         });

}  // namespace
}  // namespace pellumo::desktop
