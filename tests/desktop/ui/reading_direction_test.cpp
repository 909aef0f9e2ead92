// The right-to-left helpers: chevrons drawn as text point the way their page reads, with the
// program's style sheet and without, and a screen reader or a copy gets the chevron alone; a date
// and time reads alike beside text of either direction; an empty field's caret starts where its
// placeholder does.
#include "desktop/ui/reading_direction.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>

#include "desktop/ui/app_style_sheet.h"
#include "desktop/ui/leading_fields.h"
#include "desktop/ui/lines_from_leading_edge.h"
#include "desktop/ui/theme_palette.h"
#include "tests/support/ink.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

using test::Pointing;

// The plain application, whatever theme an earlier test left it in; its sheet, palette and
// direction are given back however the test ends.
class PlainApplication {
 public:
  PlainApplication() {
    test::qtApp();
    setThemeOverrides({}, {});
    sheet_ = qApp->styleSheet();
    palette_ = QApplication::palette();
    qApp->setStyleSheet(QString());
    QApplication::setPalette(QApplication::style()->standardPalette());
  }
  ~PlainApplication() {
    QApplication::setLayoutDirection(Qt::LeftToRight);
    QApplication::setPalette(palette_);
    qApp->setStyleSheet(sheet_);
  }
  PlainApplication(const PlainApplication&) = delete;
  PlainApplication& operator=(const PlainApplication&) = delete;

 private:
  QString sheet_;
  QPalette palette_;
};

// Shows a label and a button side by side on the page, large enough to read which way a chevron
// points, whatever size the sheet gives texts.
void showLarge(QWidget& page, QLabel& label, QPushButton& button) {
  label.setStyleSheet(QStringLiteral("font-size: 28px;"));
  button.setStyleSheet(QStringLiteral("font-size: 28px;"));
  label.setGeometry(0, 0, 40, 40);
  button.setGeometry(50, 0, 40, 40);
  page.resize(100, 40);
  page.show();
}

bool holdsMarks(const QString& text) { return text.contains(QChar(0x200E)) || text.contains(QChar(0x200F)); }

TEST(ReadingDirection, ChevronsPointTheWayThePageReadsAndNameOnlyTheChevron) {
  const PlainApplication plain;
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
      showLarge(page, *label, *button);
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
}

// A chevron made in a page of one direction turns when the page turns, or when it is moved into a
// page of the other direction, and still tells its meaning and names only itself.
TEST(ReadingDirection, ChevronsTurnWithTheirPage) {
  const PlainApplication plain;
  QApplication::setLayoutDirection(Qt::LeftToRight);
  const struct {
    Chevron way;
    bool moved;  // made outside the page, then put in it; else the page turns while shown
  } cases[] = {{Chevron::Forward, false}, {Chevron::Back, false}, {Chevron::Forward, true}, {Chevron::Back, true}};
  for (const auto& c : cases) {
    const std::string trace = QStringLiteral("%1 %2").arg(c.way == Chevron::Forward ? "forward" : "back", c.moved ? "moved" : "turned").toStdString();
    QWidget page;
    if (c.moved) page.setLayoutDirection(Qt::RightToLeft);
    auto* label = new QLabel(c.moved ? nullptr : &page);
    auto* button = new QPushButton(c.moved ? nullptr : &page);
    button->setFlat(true);
    setChevronText(label, c.way);
    setChevronText(button, c.way);
    if (c.moved) {
      label->setParent(&page);
      button->setParent(&page);
    } else {
      page.setLayoutDirection(Qt::RightToLeft);
    }
    showLarge(page, *label, *button);
    const Pointing want = c.way == Chevron::Forward ? Pointing::Left : Pointing::Right;
    for (QWidget* shown : {static_cast<QWidget*>(label), static_cast<QWidget*>(button)}) {
      ASSERT_EQ(shown->layoutDirection(), Qt::RightToLeft) << trace;
      const QImage picture = test::pictureOf(*shown);
      EXPECT_EQ(test::pointingOf(picture, test::dominantColour(picture)), want) << trace;
      EXPECT_EQ(shown->property("chevron").toString(), QLatin1String(c.way == Chevron::Forward ? "forward" : "back")) << trace;
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(shown);
      ASSERT_NE(accessible, nullptr);
      EXPECT_EQ(accessible->text(QAccessible::Name), chevronText(shown, c.way)) << trace;
    }
    // And back again.
    page.setLayoutDirection(Qt::LeftToRight);
    const QImage picture = test::pictureOf(*label);
    EXPECT_EQ(test::pointingOf(picture, test::dominantColour(picture)), want == Pointing::Left ? Pointing::Right : Pointing::Left) << trace;
  }
}

// A chevron beside a text stands at the end it leads to as the page reads (onwards at the trailing
// end, back at the leading one) and keeps the shape chosen for the page, whatever the text's own
// direction, the paragraph's, or an unclosed override inside the text.
TEST(ReadingDirection, AChevronBesideATextStandsAtItsEndOfThePage) {
  test::qtApp();
  const QString arabic = QStringLiteral("\u0631\u062C\u0648\u0639");
  const QString overriding = QStringLiteral("\u202EBen");  // right-to-left override, never closed
  for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    QWidget page;
    page.setLayoutDirection(direction);
    for (const Chevron way : {Chevron::Forward, Chevron::Back}) {
      const QChar chevron = chevronText(&page, way).at(0);
      // Drawn at the left end: onwards in a right-to-left page, back in a left-to-right one.
      const bool atLeft = (way == Chevron::Forward) == (direction == Qt::RightToLeft);
      for (const QString& text : {QStringLiteral("Bo"), arabic, overriding, QString()}) {
        const QString laid = textWithChevron(&page, text, way);
        // Whichever direction the paragraph takes (a label may take it from the text).
        for (const Qt::LayoutDirection paragraph : {Qt::LeftToRight, Qt::RightToLeft, Qt::LayoutDirectionAuto}) {
          const QString drawn = test::drawnOrder(laid, paragraph);
          const std::string trace = QStringLiteral("%1 in a %2 page, paragraph %3: %4")
                                        .arg(text, direction == Qt::RightToLeft ? "rtl" : "ltr")
                                        .arg(int(paragraph))
                                        .arg(drawn)
                                        .toStdString();
          ASSERT_FALSE(drawn.isEmpty()) << trace;
          EXPECT_EQ(atLeft ? drawn.front() : drawn.back(), chevron) << trace;
          EXPECT_EQ(drawn.count(chevron), 1) << trace;
        }
      }
    }
  }
}

// "12-17 04:20" beside Arabic, or on a line of its own in a right-to-left row, read as written.
TEST(ReadingDirection, ADateAndTimeReadsAlikeBesideTextOfEitherDirection) {
  test::qtApp();
  const QString when = QStringLiteral("12-17 04:20");
  const QString arabic = QStringLiteral("\u0623\u0639\u062C\u0628 \u0628\u0646");
  for (const QString& before : {arabic + u' ', arabic + u'\n', QString(), QStringLiteral("Ben liked it\n")}) {
    for (Qt::LayoutDirection direction : {Qt::RightToLeft, Qt::LeftToRight}) {
      const QString drawn = test::drawnOrder(before + leftToRightRun(when), direction);
      EXPECT_TRUE(drawn.contains(when)) << drawn.toStdString() << " in a " << (direction == Qt::RightToLeft ? "right-to-left" : "left-to-right")
                                        << " row";
    }
  }
  EXPECT_EQ(leftToRightRun(QString()), QString());
}

// An empty field of a right-to-left page puts its caret at the right, where its placeholder starts
// and what is typed then starts; a field its code centred, and a left-to-right page, stay as they are.
TEST(ReadingDirection, AnEmptyFieldsCaretStartsWhereItsPlaceholderDoes) {
  test::qtApp();
  LeadingFields::install();
  QWidget page;
  page.setLayoutDirection(Qt::RightToLeft);
  auto* search = new QLineEdit(&page);
  search->setPlaceholderText(QStringLiteral("\u0628\u062D\u062B"));
  search->setGeometry(0, 0, 200, 30);
  auto* code = new QLineEdit(&page);
  code->setAlignment(Qt::AlignCenter);
  code->setGeometry(0, 40, 200, 30);
  QWidget latinPage;
  auto* latin = new QLineEdit(&latinPage);
  latin->setGeometry(0, 0, 200, 30);
  page.resize(200, 80);
  page.show();
  latinPage.show();
  QCoreApplication::processEvents();
  const auto caretX = [](QLineEdit* field) {
    (void)field->grab();  // the caret is placed as the field paints
    return field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
  };
  EXPECT_GT(caretX(search), 150);
  search->setText(QStringLiteral("Ben"));
  EXPECT_GT(caretX(search), 150) << "typed Latin starts at the right too";
  EXPECT_EQ(code->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_LT(caretX(latin), 50);
}

// A text from outside reads in the direction of its first strong letter; what an isolate holds (a
// name set into a sentence) does not decide.
TEST(ReadingDirection, ATextTakesTheDirectionOfItsOwnFirstLetters) {
  const QString arabic = QStringLiteral("\u0645\u0631\u062D\u0628\u0627");
  EXPECT_EQ(ownDirection(QStringLiteral("  (Ben)"), Qt::RightToLeft), Qt::LeftToRight);
  EXPECT_EQ(ownDirection(QStringLiteral("12 ") + arabic, Qt::LeftToRight), Qt::RightToLeft);
  EXPECT_EQ(ownDirection(QStringLiteral("12 \U0001F600 !"), Qt::RightToLeft), Qt::RightToLeft);
  EXPECT_EQ(ownDirection(QStringLiteral("12 \U0001F600 !"), Qt::LeftToRight), Qt::LeftToRight);
  EXPECT_EQ(ownDirection(ownDirectionRun(arabic) + QStringLiteral(" liked your post"), Qt::RightToLeft), Qt::LeftToRight);
  EXPECT_EQ(ownDirection(ownDirectionRun(QStringLiteral("Ben")), Qt::RightToLeft), Qt::RightToLeft);
  EXPECT_EQ(ownDirectionFlag(arabic, Qt::LeftToRight), int(Qt::TextForceRightToLeft));
  EXPECT_EQ(ownDirectionRun(QString()), QString());
}

// Each paragraph of a post keeps its own direction and alignment, whatever the page's; one without
// letters reads as the page does. Applied again after an edit, it follows the new text.
TEST(ReadingDirection, EachParagraphTakesItsOwnDirection) {
  test::qtApp();
  QTextDocument document;
  document.setPlainText(QStringLiteral("Hot cocoa in a thermos.\n\u0645\u0631\u062D\u0628\u0627.\n123 :)"));
  followParagraphDirections(&document, Qt::RightToLeft);
  QTextBlock block = document.begin();
  EXPECT_EQ(block.textDirection(), Qt::LeftToRight);
  block = block.next();
  EXPECT_EQ(block.textDirection(), Qt::RightToLeft);
  block = block.next();
  EXPECT_EQ(block.textDirection(), Qt::RightToLeft);
  EXPECT_EQ(document.defaultTextOption().alignment(), Qt::AlignLeading);
  document.setPlainText(QStringLiteral("\u0645\u0631\u062D\u0628\u0627"));
  followParagraphDirections(&document, Qt::LeftToRight);
  EXPECT_EQ(document.begin().textDirection(), Qt::RightToLeft);
  EXPECT_FALSE(document.isUndoAvailable());
}

// A message box's lines from different places (a question and the name it is about): a Latin line
// and an Arabic one start at the same edge, the page's leading one, each reading in its own direction.
TEST(ReadingDirection, AMessageBoxStartsEachLineAtThePagesLeadingEdge) {
  const PlainApplication plain;
  const QString arabic = QStringLiteral("\u0647\u0644 \u062A\u0631\u064A\u062F \u0625\u0632\u0627\u0644\u0629 \u0647\u0630\u0627");
  const QString latin = QStringLiteral("Ben");
  const struct {
    Qt::LayoutDirection page;
    QString text;
  } cases[] = {{Qt::RightToLeft, arabic + u'\n' + latin}, {Qt::RightToLeft, latin + u'\n' + arabic},
               {Qt::LeftToRight, arabic + u'\n' + latin}, {Qt::LeftToRight, latin + u'\n' + arabic}};
  for (const auto& c : cases) {
    QWidget page;
    page.setLayoutDirection(c.page);
    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), linesFromLeadingEdge(c.text, c.page), QMessageBox::Yes, &page);
    box.setStyleSheet(QStringLiteral("QLabel { font-size: 20px; }"));
    box.show();
    QApplication::processEvents();
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    ASSERT_EQ(label->text().split(u'\n').size(), 2);
    // Each line's ink, on its own half of the label, reaches the leading edge.
    const QImage picture = test::pictureOf(*label, false);
    const int half = picture.height() / 2;
    for (const int top : {0, half}) {
      const QList<test::InkColumn> columns = test::inkColumns(picture.copy(0, top, picture.width(), half));
      int first = -1;
      int last = -1;
      for (int x = 0; x < columns.size(); ++x) {
        if (!columns.at(x).inked()) continue;
        if (first < 0) first = x;
        last = x;
      }
      const std::string where = (c.page == Qt::RightToLeft ? "right to left: " : "left to right: ") + c.text.toStdString();
      ASSERT_GE(first, 0) << where;
      if (c.page == Qt::RightToLeft) {
        EXPECT_GE(last, label->width() - 6) << where << ": line at " << top << " inked " << first << ".." << last;
      } else {
        EXPECT_LE(first, 6) << where << ": line at " << top << " inked " << first << ".." << last;
      }
    }
  }
}

}  // namespace
}  // namespace pellumo::desktop
