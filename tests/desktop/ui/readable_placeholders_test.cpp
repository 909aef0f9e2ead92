// Placeholders of every kind of field read at 4.5:1 on the field's ground in both themes, also
// after the theme changed under fields already shown.
#include "desktop/ui/readable_placeholders.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "desktop/ui/app_style_sheet.h"
#include "desktop/ui/theme_palette.h"
#include "tests/support/painted_text.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

void applyTheme(bool dark) {
  QApplication::setPalette(applyThemePalette(themeColor(dark)));
  qApp->setStyleSheet(buildAppStyleSheet(themeColor(dark)));
  QCoreApplication::processEvents();
}

QStringList faintPlaceholders(QWidget& page) {
  QCoreApplication::processEvents();
  const QImage shot = page.grab().toImage();
  return test::lowContrastPaintedTexts(test::paintedTexts(page), page, shot);
}

TEST(ReadablePlaceholders, EveryFieldsPlaceholderReadsInBothThemesAndAfterASwitch) {
  test::qtApp();
  const QPalette palette = QApplication::palette();
  const QString sheet = qApp->styleSheet();
  setThemeOverrides({}, {});
  ReadablePlaceholders::install();
  for (const bool darkFirst : {false, true}) {
    SCOPED_TRACE(darkFirst ? "dark, then light" : "light, then dark");
    applyTheme(darkFirst);
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* line = new QLineEdit(&page);
    line->setPlaceholderText(QStringLiteral("Search by name or ID"));
    auto* rich = new QTextEdit(&page);
    rich->setPlaceholderText(QStringLiteral("Write a comment"));
    auto* plain = new QPlainTextEdit(&page);
    plain->setPlaceholderText(QStringLiteral("Describe the problem"));
    layout->addWidget(line);
    layout->addWidget(rich);
    layout->addWidget(plain);
    page.resize(320, 240);
    page.show();
    EXPECT_EQ(faintPlaceholders(page).join(u'\n').toStdString(), "");
    applyTheme(!darkFirst);
    EXPECT_EQ(faintPlaceholders(page).join(u'\n').toStdString(), "");
  }
  qApp->setStyleSheet(sheet);
  QApplication::setPalette(palette);
}

}  // namespace
}  // namespace pellumo::desktop
