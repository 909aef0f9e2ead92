// Widgets that keep a long text whole in a narrow room: a window that grows to the height its
// folded lines need.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "desktop/ui/fold_row_layout.h"
#include "desktop/ui/window_height_fit.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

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
