/*
 * Checks the helpers that build a settings page: padded rows, group heads, the marking of each
 * group's last row, and rows that pair a switch with its text. Most tests build a page that is
 * never shown and inspect its layouts, object names and properties. The last one shows real pages
 * over a range of widths and examines the text as painted. Widgets are children of a page on the
 * stack and go with it.
 */
#include "desktop/ui/settings_rows.h"

#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QLabel>

#include "desktop/ui/toggle_switch.h"
#include "tests/support/painted_text.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

class SettingsRowsTest : public ::testing::Test {
 protected:
  void SetUp() override { test::qtApp(); }
};

TEST_F(SettingsRowsTest, RowHoldsItsContentWithVerticalPadding) {
  QWidget page;
  auto* content = new QHBoxLayout;
  QWidget* row = settingsRow(content, &page);
  EXPECT_EQ(row->objectName(), "settingsRow");
  EXPECT_TRUE(row->testAttribute(Qt::WA_StyledBackground));
  auto* box = qobject_cast<QVBoxLayout*>(row->layout());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->contentsMargins(), QMargins(0, 12, 0, 12));
  // The caller's layout is nested in the row's own, so the padding does not touch the content's
  // margins.
  EXPECT_EQ(box->itemAt(0)->layout(), content);
}

TEST_F(SettingsRowsTest, GroupHeadHasTitleAndOptionalSubtitle) {
  QWidget page;
  QWidget* head = settingsGroupHead("Notify", &page, "Banners");
  EXPECT_EQ(head->objectName(), "settingsGroupHead");
  EXPECT_EQ(head->layout()->contentsMargins(), QMargins(0, 0, 0, 16));
  EXPECT_EQ(head->layout()->spacing(), 8);
  auto* title = head->findChild<QLabel*>("settingsGroupTitle");
  auto* sub = head->findChild<QLabel*>("contactSub");
  // Both pointers are used below, so a missing label has to end the test here.
  ASSERT_TRUE(title && sub);
  EXPECT_EQ(title->text(), "Notify");
  EXPECT_EQ(sub->text(), "Banners");
  EXPECT_TRUE(sub->wordWrap());
  // With no subtitle given there is no second label at all, rather than an empty one taking up
  // spacing.
  QWidget* bare = settingsGroupHead("Chat", &page);
  EXPECT_EQ(bare->findChild<QLabel*>("contactSub"), nullptr);
}

TEST_F(SettingsRowsTest, LastVisibleRowOfEachGroupIsMarked) {
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  layout->addWidget(settingsGroupHead("A", &page));
  QWidget* a1 = settingsRow(new QHBoxLayout, &page);
  QWidget* a2 = settingsRow(new QHBoxLayout, &page);
  QWidget* a3 = settingsRow(new QHBoxLayout, &page);
  layout->addWidget(a1);
  layout->addWidget(a2);
  layout->addWidget(a3);
  // The page is never shown, so isVisible() is false for all the rows; only this explicit hide()
  // sets a3 apart.
  a3->hide();
  layout->addWidget(settingsGroupHead("B", &page));
  QWidget* b1 = settingsRow(new QHBoxLayout, &page);
  QWidget* b2 = settingsRow(new QHBoxLayout, &page);
  layout->addWidget(b1);
  layout->addWidget(b2);
  layout->addStretch(1);
  QWidget* c1 = settingsRow(new QHBoxLayout, &page);
  layout->addWidget(c1);
  markSettingsGroupEnds(layout);
  // a1 is followed by a visible row and stays unmarked. a2 has only the hidden a3 between it and
  // the next head, so it closes the group on screen; a3 comes right before that head and is marked
  // as well.
  EXPECT_FALSE(a1->property("groupEnd").toBool());
  EXPECT_TRUE(a2->property("groupEnd").toBool());
  EXPECT_TRUE(a3->property("groupEnd").toBool());
  EXPECT_FALSE(b1->property("groupEnd").toBool());
  EXPECT_TRUE(b2->property("groupEnd").toBool());  // followed by a stretch (no widget)
  EXPECT_TRUE(c1->property("groupEnd").toBool());  // the last item
}

TEST_F(SettingsRowsTest, ToggleRowShowsTheButtonTextBesideIt) {
  QWidget page;
  auto* toggle = new ToggleSwitch(&page);
  toggle->setText("Start at login");
  QHBoxLayout* row = toggleRow(toggle, &page);
  ASSERT_EQ(row->count(), 2);
  auto* label = qobject_cast<QLabel*>(row->itemAt(0)->widget());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->objectName(), "deviceName");
  EXPECT_EQ(label->text(), "Start at login");
  // As the label's buddy, the switch is what a shortcut in the label's text would lead to.
  EXPECT_EQ(label->buddy(), toggle);
  EXPECT_TRUE(label->wordWrap());
  EXPECT_EQ(row->stretch(0), 1);
  EXPECT_EQ(row->itemAt(1)->widget(), toggle);
  EXPECT_EQ(row->itemAt(1)->alignment(), Qt::AlignVCenter);
  EXPECT_EQ(row->spacing(), 12);
  // This layout was never set on a widget, so nothing else deletes it. Deleting a layout leaves
  // its widgets alone; the switch still goes with the page.
  delete row;
}

// A row's text wraps within the row at every width it may take, in either direction: a right-to-left
// line that wraps (around a Latin name too) keeps its last word inside, and a word of one long name
// breaks inside it rather than widen the row.
TEST_F(SettingsRowsTest, ToggleRowTextStaysWithinTheRowAtEveryWidth) {
  const struct {
    Qt::LayoutDirection direction;
    QString text;
  } cases[] = {
      {Qt::RightToLeft, QStringLiteral("\u062a\u0641\u0639\u064a\u0644 \u0627\u0644\u0627\u062e\u062a\u0635\u0627\u0631\u0627\u062a "
                                       "\u0627\u0644\u0639\u0627\u0645\u0629 (\u062a\u0639\u0645\u0644 \u062d\u062a\u0649 "
                                       "\u0639\u0646\u062f\u0645\u0627 \u064a\u0643\u0648\u0646 Tessavo \u0641\u064a "
                                       "\u0627\u0644\u062e\u0644\u0641\u064a\u0629)")},
      {Qt::LeftToRight, QStringLiteral("Enable global shortcuts (they work even when Tessavo is in the background)")},
      {Qt::LeftToRight, QStringLiteral("Notify AdaAugustaLovelaceK\u00f6nigsmarck_20 when I am online")},
  };
  for (const auto& c : cases) {
    QStringList found;
    // Every width is tried because a line break can go wrong at a single one; each gets a fresh
    // page, so no earlier layout carries over.
    for (int width = 120; width <= 480; ++width) {
      QWidget page;
      page.setLayoutDirection(c.direction);
      auto* toggle = new ToggleSwitch(&page);
      toggle->setText(c.text);
      page.setLayout(toggleRow(toggle, &page));
      // A window's layout raises its minimum size to what the content needs, so a text that is too
      // wide would widen the page instead of being cut. The minimum width is therefore checked on
      // its own.
      if (page.minimumSizeHint().width() > width) found.append(QStringLiteral("%1: needs %2").arg(width).arg(page.minimumSizeHint().width()));
      // The height follows from the width, so that all wrapped lines have room and a cut text
      // points to the width.
      page.resize(width, page.heightForWidth(width));
      page.show();
      QCoreApplication::processEvents();
      for (const QString& line : test::cutPaintedTexts(test::paintedTexts(page))) found.append(QStringLiteral("%1: %2").arg(width).arg(line));
    }
    // Failures are gathered over all the widths, so one message lists each width that went wrong
    // for a text.
    EXPECT_TRUE(found.isEmpty()) << c.text.toStdString() << "\n" << found.join(u'\n').toStdString();
  }
}

}  // namespace
}  // namespace pellumo::desktop
