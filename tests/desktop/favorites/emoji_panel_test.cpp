// The emoji popup: the committed keyword table, search, the recent list, placement, input.
#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "desktop/favorites/emoji_panel.h"
#include "desktop/ui/i18n.h"
#include "tests/support/english_texts.h"

namespace pellumo::desktop::test {
namespace {

// Drives the emoji popup through its accessors and checks the free functions beside it: the
// panel's emoji list, the keyword search and the recent list. Recent picks live in the application
// settings under one key, so that key is the state shared between the tests, the load and save
// functions and the panel. Tests of the recent list seed the key before building a panel. A closed
// panel deletes itself through a deferred delete, so the tests that close one create it on the
// heap.
const QString kHeart = QStringLiteral("\u2764\uFE0F");

class EmojiPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qtApp();
    // Settings outlive the process, so a list left by a run that stopped before its TearDown would
    // add a "recent" section here.
    QSettings().remove(QStringLiteral("chat/recent_emoji"));
  }
  void TearDown() override { QSettings().remove(QStringLiteral("chat/recent_emoji")); }

  // Gives "row:text" for the labels in the main grid, in layout order. Cells holding another kind
  // of widget are skipped, which leaves the section headings with the rows they landed on.
  static QStringList recentGridTexts(EmojiPanel& panel) {
    auto* grid = qobject_cast<QGridLayout*>(panel.mainGrid()->layout());
    QStringList out;
    for (int i = 0; i < grid->count(); ++i) {
      int row = 0, col = 0, rs = 0, cs = 0;
      grid->getItemPosition(i, &row, &col, &rs, &cs);
      if (auto* label = qobject_cast<QLabel*>(grid->itemAt(i)->widget()))
        out.append(QStringLiteral("%1:%2").arg(row).arg(label->text()));
    }
    return out;
  }
};

TEST_F(EmojiPanelTest, CommittedTableHasTenLanguagesOfAllPanelEmoji) {
  QFile file(QStringLiteral(":/emoji/emoji_keywords.json"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
  const QStringList languages = {QStringLiteral("zh-CN"), QStringLiteral("zh-TW"), QStringLiteral("en"),
                                 QStringLiteral("vi"),    QStringLiteral("th"),    QStringLiteral("km"),
                                 QStringLiteral("ms"),    QStringLiteral("fr"),    QStringLiteral("de"),
                                 QStringLiteral("ar")};
  EXPECT_EQ(table.size(), 10);
  // Stops the test here on a wrong size, because the fixed positions read at the end would
  // otherwise run past the list.
  ASSERT_EQ(panelEmojis().size(), 113);
  for (const QString& language : languages) {
    const QJsonObject entries = table.value(language).toObject();
    EXPECT_EQ(entries.size(), 113) << language.toStdString();
    for (const QString& emoji : panelEmojis()) {
      const QString keywords = entries.value(emoji).toString();
      EXPECT_FALSE(keywords.isEmpty()) << language.toStdString() << " " << emoji.toStdString();
      EXPECT_FALSE(keywords.contains(QStringLiteral("\u2191\u2191\u2191")));
    }
  }
  EXPECT_TRUE(QFile::exists(QStringLiteral(":/emoji/emoji_keywords_LICENSE.txt")));
  // Fixed positions pin the panel's order: an emoji inserted or removed ahead of them shifts
  // these. The last one sits at index 112.
  EXPECT_EQ(panelEmojis().at(87), QStringLiteral("\u270C\uFE0F"));
  EXPECT_EQ(panelEmojis().at(96), kHeart);
  EXPECT_EQ(panelEmojis().last(), QStringLiteral("\u2615"));
}

TEST_F(EmojiPanelTest, SearchTable) {
  struct Case {
    const char* name;
    QString query;
    QString language;
    QStringList mustHave;
    int count;  // -1: any
  };
  // The bare U+2764 between spaces must find the heart, which the panel keeps with U+FE0F
  // appended, so blanks and the variation selector don't count. Spanish is not in the keyword
  // table: the Chinese character finds a face through zh-CN, while "grinning" finds nothing, so
  // English is not tried as well.
  const QList<Case> cases = {
      {"heart without variation selector", QStringLiteral("  \u2764  "), QStringLiteral("en"), {kHeart}, -1},
      {"empty query lists all", QStringLiteral("   "), QStringLiteral("en"), {}, 113},
      {"nothing", QStringLiteral("zzzqqq"), QStringLiteral("en"), {}, 0},
      {"keyword", QStringLiteral("heart"), QStringLiteral("en"), {kHeart, QStringLiteral("\U0001F494")}, -1},
      {"spanish falls back to zh-CN", QStringLiteral("\u7B11"), QStringLiteral("es"), {QStringLiteral("\U0001F600")}, -1},
      {"spanish has no english", QStringLiteral("grinning"), QStringLiteral("es"), {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QStringList found = searchEmoji(c.query, c.language);
    for (const QString& emoji : c.mustHave) EXPECT_TRUE(found.contains(emoji)) << emoji.toStdString();
    if (c.count >= 0) {
      EXPECT_EQ(found.size(), c.count);
    }
  }
  // Capitals find the same emoji in panel order.
  const QStringList lower = searchEmoji(QStringLiteral("face"), QStringLiteral("en"));
  EXPECT_EQ(searchEmoji(QStringLiteral("FACE"), QStringLiteral("en")), lower);
  // Without a lower bound, two empty results would satisfy both the capitals check and the order
  // check.
  EXPECT_GT(lower.size(), 5);
  QStringList ordered = lower;
  std::sort(ordered.begin(), ordered.end(), [](const QString& a, const QString& b) {
    return panelEmojis().indexOf(a) < panelEmojis().indexOf(b);
  });
  EXPECT_EQ(ordered, lower);
}

TEST_F(EmojiPanelTest, RecentListKeepsSixteenAndMovesThePickFirst) {
  QStringList stored;
  for (int i = 0; i < 20; ++i) stored.append(panelEmojis().at(i));
  QSettings().setValue(QStringLiteral("chat/recent_emoji"), stored);
  // Loading cuts an overlong stored list: of the twenty seeded, the first sixteen come back in
  // their order.
  EXPECT_EQ(loadRecentEmojis(), stored.mid(0, 16));

  EmojiPanel panel(englishTexts(), nullptr, false);
  QSignalSpy picked(&panel, &EmojiPanel::picked);
  panel.pick(stored.at(5));
  ASSERT_EQ(picked.size(), 1);
  // Reads the setting itself, not through loadRecentEmojis, which would cut the list and hide an
  // overlong one on disk.
  const QStringList after = QSettings().value(QStringLiteral("chat/recent_emoji")).toStringList();
  ASSERT_EQ(after.size(), 16);
  EXPECT_EQ(after.first(), stored.at(5));
  // The pick was already in the list at index 5, so it has to move rather than be added a second
  // time.
  EXPECT_EQ(after.count(stored.at(5)), 1);
  // A pick from outside the recent list pushes the oldest out.
  saveRecentEmoji(QStringLiteral("\u2615"));
  // This emoji is the panel's last, at index 112, and so not among the twenty seeded from the
  // front.
  const QStringList last = loadRecentEmojis();
  EXPECT_EQ(last.size(), 16);
  EXPECT_EQ(last.first(), QStringLiteral("\u2615"));
}

TEST_F(EmojiPanelTest, SectionsWithAndWithoutRecentEmoji) {
  const I18n& en = englishTexts();
  {
    EmojiPanel panel(en, nullptr, false);
    EXPECT_EQ(recentGridTexts(panel), QStringList{QStringLiteral("0:") + en.tr(QStringLiteral("chat.emoji_all"))});
    EXPECT_EQ(panel.stickersButton(), nullptr);
  }
  // Only the number of entries matters for the rows. The repeated "x", which is no panel emoji,
  // also shows that loading neither merges duplicates nor drops unknown entries.
  QSettings().setValue(QStringLiteral("chat/recent_emoji"), QStringList(11, QStringLiteral("x")));
  EmojiPanel panel(en, nullptr, true);
  // Eleven recent emoji take two rows after their label, so "all" comes at row 3.
  EXPECT_EQ(recentGridTexts(panel), (QStringList{QStringLiteral("0:") + en.tr(QStringLiteral("chat.emoji_recent")),
                                                 QStringLiteral("3:") + en.tr(QStringLiteral("chat.emoji_all"))}));
  EXPECT_NE(panel.stickersButton(), nullptr);
}

TEST_F(EmojiPanelTest, SearchModeStartsFromAllAndShowsNoResultText) {
  const I18n& en = englishTexts();
  EmojiPanel panel(en, nullptr, false);
  panel.show();
  panel.searchButton()->click();
  // Opening the search with an empty field acts like an empty query, hence the full panel.
  EXPECT_EQ(panel.resultTexts().size(), 113);
  panel.searchField()->setText(QStringLiteral("zzzqqq"));
  EXPECT_EQ(panel.resultTexts(), QStringList{en.tr(QStringLiteral("search.no_result"))});
  panel.categoryButton()->click();
  EXPECT_TRUE(panel.searchField()->isHidden());
  // Leaving search only hides the field; its text is cleared on the way back in, not here.
  EXPECT_EQ(panel.searchField()->text(), QStringLiteral("zzzqqq"));
  // Back to search: the leftover text goes and all emoji show again.
  panel.searchButton()->click();
  EXPECT_TRUE(panel.searchField()->text().isEmpty());
  EXPECT_EQ(panel.resultTexts().size(), 113);
}

TEST_F(EmojiPanelTest, StickersButtonClosesThenAsks) {
  // On the heap because the panel deletes itself after closing; the guard turns null when that
  // happens.
  auto* panel = new EmojiPanel(englishTexts(), nullptr, true);
  QPointer<EmojiPanel> guard(panel);
  panel->show();
  // Starts as true so that a signal that never arrives fails the check too.
  bool visibleWhenAsked = true;
  QObject::connect(panel, &EmojiPanel::stickersRequested, [&] { visibleWhenAsked = panel->isVisible(); });
  panel->stickersButton()->click();
  EXPECT_FALSE(visibleWhenAsked);
  // No event loop runs in this test, so the deferred delete has to be delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
}

TEST_F(EmojiPanelTest, PlacementTable) {
  const QRect screen(0, 0, 1920, 1080);
  struct Case {
    const char* name;
    QRect anchor;
    QRect available;
    QPoint position;
    QSize size;
  };
  // For "room above", x is 600 - 242 = 358 and y is 800 - 514 + 16 = 302. With the anchor at y 100
  // the same sum gives -398, off the screen, so the panel goes below at 114. At the sides x is
  // clamped: -232 becomes 0, and 1658 becomes 1406. An empty available area means no clamping and
  // no shrinking.
  const QList<Case> cases = {
      {"room above", QRect(600, 800, 30, 30), screen, QPoint(600 + (30 - 514) / 2, 800 - 514 + 16), QSize(514, 514)},
      {"near the top goes below", QRect(600, 100, 30, 30), screen, QPoint(600 + (30 - 514) / 2, 100 + 30 - 16),
       QSize(514, 514)},
      {"clamped left", QRect(10, 800, 30, 30), screen, QPoint(0, 800 - 514 + 16), QSize(514, 514)},
      {"clamped right", QRect(1900, 800, 30, 30), screen, QPoint(1920 - 514, 800 - 514 + 16), QSize(514, 514)},
      {"small screen shrinks", QRect(100, 300, 30, 30), QRect(0, 0, 400, 450), QPoint(0, 0), QSize(400, 450)},
      {"no screen", QRect(600, 800, 30, 30), QRect(), QPoint(600 + (30 - 514) / 2, 800 + 16 - 514), QSize(514, 514)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QSize size;
    EXPECT_EQ(EmojiPanel::placement(c.anchor, c.available, &size), c.position);
    EXPECT_EQ(size, c.size);
  }
}

TEST_F(EmojiPanelTest, EscapeClosesAndReturnsTheFocus) {
  QWidget window;
  auto* input = new QLineEdit(&window);
  auto* anchor = new QToolButton(&window);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(input);
  layout->addWidget(anchor);
  window.resize(600, 600);
  window.show();
  window.activateWindow();
  input->setFocus();
  QApplication::processEvents();
  // The input must hold the window's focus before the popup opens, or the check after Escape would
  // prove nothing about its return.
  ASSERT_EQ(window.focusWidget(), input);

  auto* panel = new EmojiPanel(englishTexts(), &window, false);
  QPointer<EmojiPanel> guard(panel);
  panel->popup(anchor);
  QApplication::processEvents();
  QTest::keyClick(panel, Qt::Key_Escape);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_TRUE(input->hasFocus());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
}

TEST_F(EmojiPanelTest, PressOnTheAnchorClosesWithoutReplay) {
  QWidget window;
  auto* anchor = new QToolButton(&window);
  anchor->setGeometry(280, 560, 30, 30);
  window.resize(600, 600);
  window.show();
  auto* panel = new EmojiPanel(englishTexts(), &window, false);
  panel->popup(anchor);
  QApplication::processEvents();
  // The press goes to the panel, not the anchor, so its local position is in panel coordinates
  // while the global one lies on the button.
  const QPoint onAnchor = panel->mapFromGlobal(anchor->mapToGlobal(QPoint(5, 5)));
  QMouseEvent press(QEvent::MouseButtonPress, onAnchor, anchor->mapToGlobal(QPoint(5, 5)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(panel, &press);
  EXPECT_FALSE(panel->isVisible());
  // Qt can replay the press that closed a popup to the widget beneath. With this attribute set,
  // the anchor does not get it a second time. The panel can still be read here because its
  // deletion is deferred.
  EXPECT_TRUE(panel->testAttribute(Qt::WA_NoMouseReplay));
}

}  // namespace
}  // namespace pellumo::desktop::test
