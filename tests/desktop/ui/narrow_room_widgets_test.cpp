// Widgets that keep a long text whole in a narrow room: a label whose long word wraps within it and
// a window that grows to the height its folded lines need.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

#include "desktop/ui/fold_row_layout.h"
#include "desktop/ui/window_height_fit.h"
#include "desktop/ui/wrap_anywhere_label.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

const QString kLongWord = QStringLiteral("AdaAugustaLovelaceKönigsmarck_20");

// A page of the given width holding `widget` under a short line, laid out.
void layOut(QWidget& page, QWidget* widget, int width) {
  auto* layout = new QVBoxLayout(&page);
  layout->addWidget(new QLabel(QStringLiteral("Join requests"), &page));
  layout->addWidget(widget);
  layout->addStretch(1);
  page.resize(width, 400);
  page.show();
  QCoreApplication::processEvents();
}

// In a page narrower than a name of one long word, the label stays within the page and takes more
// lines; a QLabel would have widened the page to the word.
TEST(NarrowRoomWidgets, ALongWordWrapsWithinItsLabel) {
  test::qtApp();
  struct Case {
    const char* what;
    QString text;
  };
  const Case cases[] = {
      {"one long word", kLongWord},
      {"a sentence ending in one", QStringLiteral("%1 wants to join, invited by %1").arg(kLongWord)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    constexpr int kNarrow = 140;
    QWidget labelPage;
    auto* label = new WrapAnywhereLabel(c.text, &labelPage);
    layOut(labelPage, label, kNarrow);
    EXPECT_LE(labelPage.minimumSizeHint().width(), kNarrow);
    EXPECT_LE(label->width(), kNarrow);
    EXPECT_GE(label->height(), 2 * label->fontMetrics().height());
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    QLabel plain(c.text);
    plain.setWordWrap(true);
    EXPECT_GT(plain.minimumSizeHint().width(), kNarrow) << "the case no longer needs the wrapping label";
  }
}

// A label asked its height, then changed (text, font, margin, direction, alignment), answers as a
// label made with the change would: what it answered before is not reused.
TEST(NarrowRoomWidgets, ALabelsHeightFollowsItsChanges) {
  test::qtApp();
  const QString longText = QStringLiteral("%1 wants to join, invited by %1, %1").arg(kLongWord);
  struct Case {
    const char* what;
    std::function<void(WrapAnywhereLabel&)> change;
  };
  const Case cases[] = {
      {"text", [&longText](WrapAnywhereLabel& l) { l.setText(longText); }},
      {"font",
       [](WrapAnywhereLabel& l) {
         QFont font = l.font();
         font.setPointSizeF(font.pointSizeF() * 2);
         l.setFont(font);
       }},
      {"margin", [](WrapAnywhereLabel& l) { l.setMargin(20); }},
      {"direction", [](WrapAnywhereLabel& l) { l.setLayoutDirection(Qt::RightToLeft); }},
      {"alignment", [](WrapAnywhereLabel& l) { l.setAlignment(Qt::AlignRight); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WrapAnywhereLabel asked(kLongWord);
    const int widths[] = {60, 140, 400};
    for (const int width : widths) (void)asked.heightForWidth(width);
    c.change(asked);
    WrapAnywhereLabel fresh(kLongWord);
    c.change(fresh);
    for (const int width : widths) EXPECT_EQ(asked.heightForWidth(width), fresh.heightForWidth(width)) << width;
  }
  // The text and font changes do change the height at a narrow width, so the table checks something.
  WrapAnywhereLabel plain(kLongWord);
  WrapAnywhereLabel longer(longText);
  EXPECT_GT(longer.heightForWidth(140), plain.heightForWidth(140));
}

// A dialog narrower than its row on one line (a small screen clamps its width): the row folds its
// button under the field and the dialog grows so that the button below is not laid over.
TEST(NarrowRoomWidgets, AWindowGrowsToTheHeightItsFoldedRowNeeds) {
  test::qtApp();
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept" : "not kept");
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* row = new FoldRowLayout(nullptr, 8, 8);
    auto* wide = new QLabel(QStringLiteral("a wide field"), &dialog);
    wide->setMinimumWidth(300);
    auto* button = new QPushButton(QStringLiteral("Get verification code"), &dialog);
    row->addWidget(wide, 1);
    row->addWidget(button);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    layout->addLayout(row);
    layout->addWidget(ok);
    if (kept) keepHeightForWidth(&dialog);
    dialog.show();
    QCoreApplication::processEvents();
    // As a window clamped to a small screen: its width shrinks, its height stays.
    dialog.resize(dialog.minimumSizeHint().width(), dialog.height());
    QCoreApplication::processEvents();
    ASSERT_TRUE(row->isFolded());
    const bool overlaid = ok->geometry().intersects(button->geometry()) || ok->geometry().bottom() >= dialog.height();
    EXPECT_EQ(overlaid, !kept);
  }
}

}  // namespace
}  // namespace pellumo::desktop
