/*
 * Checks the QR matrix, the styled code drawn from it, the letter avatar and the card that puts
 * them together, both as a widget and as a saved picture. The drawing tests feed a made-up matrix
 * or a one-colour avatar and look at single pixels whose place follows from the module size. The
 * card tests go through the stored setting qr/style and the save dialog hook. Both are shared by
 * the whole process, so the tests put them into a known state first and clear them at the end.
 */
#include "desktop/capture/my_qr_card.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "desktop/capture/capture_save.h"
#include "desktop/capture/qr_card_painting.h"
#include "desktop/capture/qr_code_view.h"
#include "tests/support/english_texts.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

using test::englishTexts;

TEST(QrMatrix, EncodesTextWithANulWhole) {
  const QString withNul = QStringLiteral("ab") + QChar(0) + QStringLiteral("cd");
  const QrMatrix whole = qrMatrix(withNul, QrLevel::Medium);
  const QrMatrix cut = qrMatrix(QStringLiteral("ab"), QrLevel::Medium);
  ASSERT_GT(whole.size, 0);
  // Both texts fit the smallest symbol, so the sizes would agree even if the text were cut at the
  // NUL; only the modules tell them apart.
  EXPECT_NE(whole.modules, cut.modules);
  EXPECT_EQ(qrMatrix(QString(), QrLevel::High).size, 0);
  // 5000 letters are more than any symbol can hold. That gives size 0, just as the empty text
  // does.
  EXPECT_EQ(qrMatrix(QString(5000, QLatin1Char('x')), QrLevel::High).size, 0);
  QrCodeView view;
  EXPECT_TRUE(view.setText(withNul));
  EXPECT_EQ(view.symbolSize(), whole.size);
}

TEST(QrCard, LogoSquareIsOddAndCentred) {
  struct Case {
    int n;
    int k;
  };
  // A symbol's side is odd, so only an odd square can sit exactly in the middle: for 25 and 5, (25
  // - 5) / 2 = 10 modules remain on each side; for 33 and 7 it is 13.
  for (const Case& c : {Case{25, 5}, Case{21, 5}, Case{29, 5}, Case{33, 7}, Case{41, 9}}) {
    EXPECT_EQ(qrLogoModules(c.n), c.k) << c.n;
  }
}

TEST(QrCard, StyledQrLeavesTheLogoSquareForTheCentreOnly) {
  QrMatrix full;
  full.size = 25;
  // Every module is dark, which no real code has, so a white spot can come only from the drawing
  // and never from the data.
  full.modules = QByteArray(25 * 25, 1);
  const QrCardStyle style = qrCardStyle(QStringLiteral("classic"));
  QImage centre(10, 10, QImage::Format_ARGB32_Premultiplied);
  centre.fill(Qt::red);
  // 31 is the 25 modules plus a margin of 3 on each side.
  const int S = 31 * 10;  // c = 10 px per module
  const QImage plain = renderStyledQr(full, S, style, QImage());
  const QImage withCentre = renderStyledQr(full, S, style, centre);
  // Module (10, 10) is the first of the free square (g = 10, k = 5): centre (10.5 + 3) * 10.
  const QPoint module10(135, 135);
  EXPECT_NE(plain.pixelColor(module10), QColor(Qt::white));
  // 155 is half of 310, the middle of the picture and so of the square left for the centre image.
  EXPECT_EQ(withCentre.pixelColor(QPoint(155, 155)), QColor(Qt::red));
  // Module (9, 9) stays a dot either way.
  EXPECT_NE(withCentre.pixelColor(QPoint(125, 125)), QColor(Qt::white));
  // Empty matrix: a white square.
  const QImage empty = renderStyledQr(QrMatrix{}, 40, style, centre);
  EXPECT_EQ(empty.pixelColor(20, 20), QColor(Qt::white));
}

TEST(QrCard, StyledQrModulesAreSeparateRoundDots) {
  QrMatrix full;
  full.size = 25;
  full.modules = QByteArray(25 * 25, 1);
  const QrCardStyle style = qrCardStyle(QStringLiteral("classic"));
  const int S = 31 * 20;  // c = 20 px per module, dots 17.2 px across
  const QImage image = renderStyledQr(full, S, style, QImage());
  // Anything but pure white counts as dark, the softened edge of a dot included.
  const auto dark = [&](double x, double y) { return image.pixelColor(QPointF(x, y).toPoint()) != QColor(Qt::white); };
  // Every module outside the finders and the logo square is its own dot: centre, rim and the gap
  // to each neighbour.
  for (const QPoint& module : {QPoint(9, 9), QPoint(8, 12), QPoint(15, 3), QPoint(23, 23), QPoint(12, 20)}) {
    // 60 is the margin of 3 modules at 20 px; module 9 has its middle at 9.5 * 20 + 60 = 250.
    const double cx = (module.x() + 0.5) * 20 + 60;
    const double cy = (module.y() + 0.5) * 20 + 60;
    EXPECT_TRUE(dark(cx, cy)) << module.x() << "," << module.y();
    // The dot's radius is 8.6 px, so 7 px from the middle is still inside. 10 px is the border
    // between two modules, and the corner point (7, 7) is 9.9 px away, both outside.
    EXPECT_TRUE(dark(cx + 7, cy)) << module.x() << "," << module.y();
    EXPECT_TRUE(dark(cx, cy - 7)) << module.x() << "," << module.y();
    EXPECT_FALSE(dark(cx + 10, cy)) << "the gap to the next dot";
    EXPECT_FALSE(dark(cx, cy + 10)) << "the gap to the dot below";
    EXPECT_FALSE(dark(cx + 7, cy + 7)) << "a round dot leaves its square's corners";
  }
}

TEST(QrCard, LetterAvatar) {
  test::qtApp();  // the letter needs the font database
  const QColor from = qrCardStyle(QStringLiteral("ocean")).from;
  // A name of spaces has no letter to show, so the avatar is the bare colour.
  const QImage spaces = renderLetterAvatar(QStringLiteral("   "), from, 40);
  for (int y = 0; y < 40; y += 5)
    for (int x = 0; x < 40; x += 5) ASSERT_EQ(spaces.pixelColor(x, y), from);
  const QImage lower = renderLetterAvatar(QStringLiteral("  bo"), from, 40);
  const QImage upper = renderLetterAvatar(QStringLiteral("B"), from, 40);
  // Leading spaces are dropped and the first letter is made a capital, so "  bo" and "B" give the
  // same pixels.
  EXPECT_EQ(lower, upper);
  EXPECT_NE(lower, spaces);
}

TEST(QrCard, StylesAndTheStoredChoice) {
  QSettings().remove(QStringLiteral("qr/style"));
  ASSERT_EQ(qrCardStyles().size(), 6);
  EXPECT_EQ(qrCardStyle(QStringLiteral("neon")).key, QStringLiteral("ocean"));
  // Keys are matched with their case: "Mint" is unknown although "mint" exists, and unknown keys
  // fall back to ocean.
  EXPECT_EQ(qrCardStyle(QStringLiteral("Mint")).key, QStringLiteral("ocean"));
  // Written before the card is made, because the card picks up the stored style at that moment; a
  // stored key that no longer fits must not break it.
  QSettings().setValue(QStringLiteral("qr/style"), QStringLiteral("neon"));
  MyQrCard card(englishTexts());
  EXPECT_EQ(card.style().key, QStringLiteral("ocean"));
  QMenu* styles = card.menu()->actions().first()->menu();
  ASSERT_NE(styles, nullptr);
  ASSERT_EQ(styles->actions().size(), 6);
  // Index 2 is the mint entry, so this test depends on the order of the styles.
  styles->actions().at(2)->trigger();
  EXPECT_EQ(QSettings().value(QStringLiteral("qr/style")).toString(), QStringLiteral("mint"));
  // The choice is exclusive: the tick has to move to the new entry, not be added to the old one.
  int ticked = 0;
  for (QAction* action : styles->actions()) {
    if (action->isChecked()) {
      ++ticked;
      EXPECT_EQ(action->data().toString(), QStringLiteral("mint"));
    }
  }
  EXPECT_EQ(ticked, 1);
  QSettings().remove(QStringLiteral("qr/style"));
}

TEST(QrCard, SaveResults) {
  // Must be stored before the card exists; the suggested file name below shows that the card took
  // it.
  QSettings().setValue(QStringLiteral("qr/style"), QStringLiteral("violet"));
  QTemporaryDir dir;
  MyQrCard card(englishTexts());
  QSignalSpy saved(&card, &MyQrCard::saved);
  QString answer;
  QString asked;
  // Holds answer and asked by reference, so each step only changes answer, and the hook has to be
  // cleared before these locals go.
  setSavePathDialog([&](QWidget*, const QString&, const QString& start, const QString&) {
    asked = start;
    return answer;
  });
  EXPECT_FALSE(card.saveImage());  // no text yet: nothing asked
  EXPECT_TRUE(asked.isEmpty());
  card.setQrText(QStringLiteral("https://example.invalid/u/10001"));
  // answer is still null, which means cancel: the dialog was asked, yet no signal is sent.
  EXPECT_FALSE(card.saveImage());  // cancelled
  EXPECT_TRUE(asked.endsWith(QStringLiteral("/Tessavo_qr_violet.png"))) << asked.toStdString();
  EXPECT_EQ(saved.count(), 0);
  answer = QDir(dir.path()).filePath(QStringLiteral("card.png"));
  EXPECT_TRUE(card.saveImage());
  // The file has the fixed picture size, whatever size the card has on screen.
  EXPECT_EQ(QImage(answer).size(), QSize(1080, 1440));
  answer = QDir(dir.path()).filePath(QStringLiteral("missing/card.png"));
  EXPECT_FALSE(card.saveImage());
  // One signal for the good save and one for the missing folder; the empty card and the cancel
  // sent none.
  ASSERT_EQ(saved.count(), 2);
  EXPECT_TRUE(saved.at(0).first().toBool());
  EXPECT_FALSE(saved.at(1).first().toBool());
  setSavePathDialog({});
  QSettings().remove(QStringLiteral("qr/style"));
}

TEST(QrCard, RightToLeftPictureHasTheAvatarOnTheRight) {
  QrCardContent content;
  content.name = QStringLiteral("Ann");
  content.avatar = QImage(10, 10, QImage::Format_ARGB32_Premultiplied);
  // A plain red avatar makes its place readable from single pixels.
  content.avatar.fill(Qt::red);
  content.matrix = cardQrMatrix(QStringLiteral("x"));
  content.style = qrCardStyle(QStringLiteral("ocean"));
  content.rtl = false;
  const QImage ltr = paintCardImage(content);
  // Only this flag changes between the two pictures, so the avatar's move is due to it alone.
  content.rtl = true;
  const QImage rtl = paintCardImage(content);
  EXPECT_EQ(ltr.size(), QSize(1080, 1440));
  EXPECT_EQ(ltr.pixelColor(200, 200), QColor(Qt::red));
  EXPECT_NE(ltr.pixelColor(860, 200), QColor(Qt::red));
  EXPECT_EQ(rtl.pixelColor(860, 200), QColor(Qt::red));
  EXPECT_NE(rtl.pixelColor(200, 200), QColor(Qt::red));
}

TEST(QrCard, RedrawsWhenItsRatioDiffersFromItsPictures) {
  MyQrCard card(englishTexts());
  card.setQrText(QStringLiteral("abc"));
  card.show();
  // Lets the shown card handle its first events, so its pictures are drawn for the ratio of the
  // screen it is on.
  QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(card.drawnRatio(), card.devicePixelRatioF());
  const QLabel* code = card.findChild<QLabel*>(QStringLiteral("myQrCode"));
  ASSERT_NE(code, nullptr);
  // A pixmap's size is in real pixels: 240 logical ones become 480 at ratio 2.
  EXPECT_EQ(code->pixmap().size(), QSize(240, 240) * card.devicePixelRatioF());
}

}  // namespace
}  // namespace pellumo::desktop
