// The right-to-left helpers: chevrons drawn as text point the way their page reads, with the
// program's style sheet and without, and a screen reader or a copy gets the chevron alone.
#include "desktop/ui/reading_direction.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QStyle>

#include "desktop/ui/app_style_sheet.h"
#include "desktop/ui/theme_palette.h"
#include "tests/support/ink.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

using test::Pointing;

bool holdsMarks(const QString& text) { return text.contains(QChar(0x200E)) || text.contains(QChar(0x200F)); }

TEST(ReadingDirection, ChevronsPointTheWayThePageReadsAndNameOnlyTheChevron) {
  test::qtApp();
  // The plain application, whatever theme an earlier test left it in.
  setThemeOverrides({}, {});
  const QString sheet = qApp->styleSheet();
  const QPalette palette = QApplication::palette();
  qApp->setStyleSheet(QString());
  QApplication::setPalette(QApplication::style()->standardPalette());
  const struct {
    Qt::LayoutDirection direction;
    Chevron way;
    Pointing drawn;
  } cases[] = {{Qt::LeftToRight, Chevron::Forward, Pointing::Right}, {Qt::LeftToRight, Chevron::Back, Pointing::Left},
               {Qt::RightToLeft, Chevron::Forward, Pointing::Left}, {Qt::RightToLeft, Chevron::Back, Pointing::Right}};
  for (const bool styled : {false, true}) {
    for (const auto& c : cases) {
      // As the program runs in a right-to-left language: the whole application in its direction
      // (a painter takes it from there).
      QApplication::setLayoutDirection(c.direction);
      QWidget page;
      if (styled) page.setStyleSheet(buildAppStyleSheet(themeColor(false)));
      auto* label = new QLabel(&page);
      auto* button = new QPushButton(&page);
      button->setFlat(true);
      setChevronText(label, c.way);
      setChevronText(button, c.way);
      // Large enough to read which way the chevron points, whatever size the sheet gives texts.
      label->setStyleSheet(QStringLiteral("font-size: 28px;"));
      button->setStyleSheet(QStringLiteral("font-size: 28px;"));
      label->setGeometry(0, 0, 40, 40);
      button->setGeometry(50, 0, 40, 40);
      page.resize(100, 40);
      page.show();
      const std::string trace = QStringLiteral("%1 %2%3")
                                    .arg(c.direction == Qt::RightToLeft ? "rtl" : "ltr", c.way == Chevron::Forward ? "forward" : "back",
                                         styled ? " styled" : "")
                                    .toStdString();
      EXPECT_FALSE(holdsMarks(label->text())) << trace;
      for (QWidget* shown : {static_cast<QWidget*>(label), static_cast<QWidget*>(button)}) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(shown);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name).size(), 1) << trace;
        EXPECT_FALSE(holdsMarks(accessible->text(QAccessible::Name))) << trace;
        // As the window shows it: painted with the widget's direction.
        const QImage picture = test::pictureOf(*shown);
        EXPECT_EQ(test::pointingOf(picture, test::dominantColour(picture)), c.drawn) << trace;
      }
    }
  }
  QApplication::setLayoutDirection(Qt::LeftToRight);
  QApplication::setPalette(palette);
  qApp->setStyleSheet(sheet);
}

}  // namespace
}  // namespace pellumo::desktop
