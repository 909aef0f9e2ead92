/*
 * Checks the window that runs text recognition on a picture and shows the outcome. The tests hand
 * it a recogniser function, call start() and read the text, the status line and the buttons. Some
 * recognisers answer before start() returns, others keep the callback so that the test can answer
 * late. An answer counts only for the latest run of a window that still exists.
 */
#include "desktop/viewers/ocr_result_window.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/english_texts.h"

namespace pellumo::desktop {
namespace {

using test::englishTexts;

QString tr(const char* key) { return englishTexts().tr(QLatin1String(key)); }

// Answers inside the call itself, so the outcome can be read as soon as start() returns.
Recognizer answering(RecognizedText result) {
  return [result](const QImage&, const QString&, QObject*, RecognizeDone done) { done(result); };
}

TEST(OcrResultWindow, ResultTable) {
  struct Case {
    const char* what;
    RecognizedText result;
    QString text;
    QString status;
    bool copy;
  };
  // A text of spaces is kept and can be copied, but the status calls it empty. On failure the
  // recogniser's own message is shown if it has one, otherwise the general one.
  const Case cases[] = {
      {"text", {true, QStringLiteral("hello"), {}}, QStringLiteral("hello"), QString(), true},
      {"spaces", {true, QStringLiteral("   "), {}}, QStringLiteral("   "), tr("chat.ocr_empty"), true},
      {"empty", {true, QString(), {}}, QString(), tr("chat.ocr_empty"), false},
      {"failed with text", {false, QString(), QStringLiteral("Server says no")}, QString(), QStringLiteral("Server says no"),
       false},
      {"failed", {false, QString(), QString()}, QString(), tr("chat.ocr_failed"), false},
  };
  for (const Case& c : cases) {
    OcrResultWindow window(QImage(40, 20, QImage::Format_RGB32), englishTexts());
    window.setRecognizer(answering(c.result));
    window.start();
    EXPECT_EQ(window.text(), c.text) << c.what;
    EXPECT_EQ(window.statusText(), c.status) << c.what;
    EXPECT_EQ(window.findChild<QPushButton*>(QStringLiteral("ocrCopyAll"))->isEnabled(), c.copy) << c.what;
  }
}

TEST(OcrResultWindow, DefaultRecogniserFailsOnALaterTurn) {
  auto* window = new OcrResultWindow(QImage(40, 20, QImage::Format_RGB32), englishTexts());
  QPointer<OcrResultWindow> guard(window);
  window->start();
  EXPECT_EQ(window->statusText(), tr("chat.ocr_working"));
  // The failure arrives through the event loop, so the working line is seen first and this check
  // polls until it changes.
  QTRY_COMPARE(window->statusText(), tr("chat.ocr_failed"));
  delete window;
}

TEST(OcrResultWindow, ALateAnswerForAnEarlierRunOrAClosedWindowIsDropped) {
  RecognizeDone first;
  auto* window = new OcrResultWindow(QImage(40, 20, QImage::Format_RGB32), englishTexts());
  // Keeps the callback of the first run without calling it, leaving that run open while the second
  // one finishes.
  window->setRecognizer([&first](const QImage&, const QString&, QObject*, RecognizeDone done) {
    if (!first) first = done;
  });
  window->start();
  window->setRecognizer(answering({true, QStringLiteral("second"), {}}));
  window->start();
  // The first run answers last. Its text must not replace that of the newer run.
  first({true, QStringLiteral("first"), {}});
  EXPECT_EQ(window->text(), QStringLiteral("second"));
  // The callback outlives the window, so it has to notice the deletion before touching any member.
  delete window;
  first({true, QStringLiteral("late"), {}});  // no crash
}

TEST(OcrResultWindow, InsertButtonShowsExactlyWhileAllowedAndSendsTheText) {
  OcrResultWindow window(QImage(40, 20, QImage::Format_RGB32), englishTexts());
  window.setRecognizer(answering({true, QStringLiteral("line one"), {}}));
  auto* insert = window.findChild<QPushButton*>(QStringLiteral("ocrInsert"));
  ASSERT_NE(insert, nullptr);
  EXPECT_EQ(insert->text(), tr("chat.ocr_insert"));
  // A child of a hidden window is not visible either, so the window is shown first. From here
  // visibility depends on the button's own state.
  window.show();
  EXPECT_FALSE(insert->isVisible());
  window.setCanInsert(true);
  EXPECT_TRUE(insert->isVisible());
  window.start();
  QSignalSpy inserted(&window, &OcrResultWindow::insertRequested);
  QString handled;
  // The handler works beside the signal: one click must reach both with the same text.
  window.insertHandler = [&handled](const QString& text) { handled = text; };
  insert->click();
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted.first().first().toString(), QStringLiteral("line one"));
  EXPECT_EQ(handled, QStringLiteral("line one"));
  window.setCanInsert(false);
  EXPECT_FALSE(insert->isVisible());
  // Copying does not depend on insertion being allowed, and it replaces the status line with a
  // confirmation.
  window.findChild<QPushButton*>(QStringLiteral("ocrCopyAll"))->click();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("line one"));
  EXPECT_EQ(window.statusText(), tr("me.qrcode_copied"));
}

}  // namespace
}  // namespace pellumo::desktop
