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
#include "desktop/ui/plain_text_labels.h"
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

// A field too narrow for its whole placeholder shows it shortened at a word's end with "…" and
// tells it whole in its tool tip; wide enough, it shows it whole again. A placeholder set later and
// a tool tip of the field's own are kept.
TEST(ReadablePlaceholders, APlaceholderTooLongForItsFieldEndsAtAWordWithItsWholeTextInTheTip) {
  test::qtApp();
  ReadablePlaceholders::install();
  const QString whole = QStringLiteral("Search public channels: name or @username");
  const QChar ellipsis(0x2026);
  struct Case {
    const char* what;
    int width;
    bool shortened;
    const char* ownTip;
  };
  const Case cases[] = {
      {"wide", 600, false, ""},
      {"narrow", 160, true, ""},
      {"narrow with a tip of its own", 160, true, "Find a channel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* field = new QLineEdit(&page);
    field->setPlaceholderText(whole);
    field->setToolTip(QString::fromUtf8(c.ownTip));
    layout->addWidget(field);
    page.resize(c.width, 60);
    page.show();
    QCoreApplication::processEvents();
    const QString shown = field->placeholderText();
    EXPECT_EQ(ReadablePlaceholders::wholePlaceholder(field), whole);
    EXPECT_LE(field->fontMetrics().horizontalAdvance(shown), field->width());
    if (!c.shortened) {
      EXPECT_EQ(shown, whole);
      EXPECT_EQ(field->toolTip(), QString());
      continue;
    }
    ASSERT_TRUE(shown.endsWith(ellipsis)) << shown.toStdString();
    const QString head = shown.chopped(1);
    EXPECT_TRUE(whole.startsWith(head)) << shown.toStdString();
    // It ends where a word ends, without the punctuation after it.
    EXPECT_EQ(whole.at(head.size()) == u' ' || whole.at(head.size()) == u':', true) << shown.toStdString();
    EXPECT_TRUE(head.back().isLetterOrNumber()) << shown.toStdString();
    EXPECT_EQ(field->toolTip(), *c.ownTip ? QString::fromUtf8(c.ownTip) : plainToRichText(whole));
    // Wider again, the whole placeholder shows and the tip goes (a tip of its own stays).
    page.resize(600, 60);
    QCoreApplication::processEvents();
    EXPECT_EQ(field->placeholderText(), whole);
    EXPECT_EQ(field->toolTip(), QString::fromUtf8(c.ownTip));
    // A placeholder set later is the whole one, fitted as the field paints.
    page.resize(c.width, 60);
    QCoreApplication::processEvents();
    const QString later = QStringLiteral("Write the name of the folder you want to make here");
    field->setPlaceholderText(later);
    EXPECT_EQ(ReadablePlaceholders::wholePlaceholder(field), later);
    field->repaint();
    EXPECT_TRUE(field->placeholderText().endsWith(ellipsis)) << field->placeholderText().toStdString();
    EXPECT_EQ(ReadablePlaceholders::wholePlaceholder(field), later);
  }
}

}  // namespace
}  // namespace pellumo::desktop
