// Voice typing with a fake recogniser, the platform's unsupported one, the info text dialog's
// guarded accept and the history filter.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "desktop/ui/info_text_dialog.h"
#include "desktop/chat/actions/speech_dictation.h"
#include "desktop/chat/actions/voice_input.h"
#include "tests/desktop/chat/actions/actions_test_support.h"

namespace pellumo::desktop {
namespace {

// Drives voice typing without a microphone and checks a guarded dialog. The fixture gives
// VoiceInput a recogniser whose results are pushed by hand; they travel through textChanged into
// the editor, while started, stopped and failed show up in the button and the collected toasts.
// Dictation has to be started before a test speaks, because the recogniser is created through the
// factory. Two further tests use the real SpeechDictation, which fails at once here, and a dialog
// whose accept can be blocked or handed to a callback.
class FakeDictation : public SpeechDictation {
 public:
  using SpeechDictation::SpeechDictation;
  void start(const QString& language) override {
    lastLanguage = language;
    listening = true;
    emit started();
  }
  void stop() override {
    // Stopping while idle emits nothing, so stopped() is emitted only after a start.
    if (!listening) return;
    listening = false;
    emit stopped();
  }
  void say(const QString& text) { emit textChanged(text, false); }
  QString lastLanguage;
};

class VoiceInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::englishTexts();
    button_.setCheckable(true);
    voice_ = new VoiceInput(test::englishTexts(), &editor_, &button_, [this](const QString& t) { toasts_ << t; }, &editor_);
    // The factory is the only place that sets fake_, so the tests use the pointer only after
    // starting dictation.
    voice_->setEngineFactory([this](QObject* parent) {
      fake_ = new FakeDictation(parent);
      return fake_;
    });
  }
  const I18n& texts_ = test::englishTexts();
  QPlainTextEdit editor_;
  QPushButton button_;
  VoiceInput* voice_ = nullptr;
  FakeDictation* fake_ = nullptr;
  QStringList toasts_;
};

TEST_F(VoiceInputTest, GrowingResultsReplaceThemselvesInPlace) {
  editor_.setPlainText(QStringLiteral("Hi  there"));
  QTextCursor c = editor_.textCursor();
  // Position 3 lies between the two spaces of "Hi  there", so the dictated words end up with one
  // space on either side.
  c.setPosition(3);
  editor_.setTextCursor(c);
  voice_->startVoiceInput();
  EXPECT_TRUE(button_.isChecked());
  EXPECT_EQ(button_.toolTip(), QStringLiteral("Stop Voice Input"));
  EXPECT_EQ(fake_->lastLanguage, QStringLiteral("en"));
  fake_->say(QStringLiteral("one"));
  // A result carries the whole phrase so far, not just the new words. It has to replace the
  // previous one, or the editor would collect "oneone two".
  fake_->say(QStringLiteral("one two"));
  fake_->say(QStringLiteral("one two three"));
  EXPECT_EQ(editor_.toPlainText(), QStringLiteral("Hi one two three there"));
  // The stop comes from the recogniser here, not from VoiceInput, and the button still has to go
  // back to its idle state.
  fake_->stop();
  EXPECT_FALSE(button_.isChecked());
  EXPECT_EQ(button_.toolTip(), QStringLiteral("Voice Input (hold Fn)"));
  EXPECT_EQ(button_.accessibleName(), QStringLiteral("Voice typing"));
}

TEST_F(VoiceInputTest, FirstResultReplacesTheSelectionUnlessItChanged) {
  editor_.setPlainText(QStringLiteral("say word now"));
  QTextCursor c = editor_.textCursor();
  c.setPosition(4);
  // Positions 4 to 8 select "word".
  c.setPosition(8, QTextCursor::KeepAnchor);
  editor_.setTextCursor(c);
  voice_->startVoiceInput();
  // An empty result must not use up the selection: the text stays whole and the next result still
  // replaces it.
  fake_->say(QString());
  EXPECT_EQ(editor_.toPlainText(), QStringLiteral("say word now"));
  fake_->say(QStringLiteral("thing"));
  EXPECT_EQ(editor_.toPlainText(), QStringLiteral("say thing now"));
  fake_->stop();

  editor_.setPlainText(QStringLiteral("say word now"));
  c = editor_.textCursor();
  c.setPosition(4);
  c.setPosition(8, QTextCursor::KeepAnchor);
  editor_.setTextCursor(c);
  voice_->startVoiceInput();
  // The new text has the same length, but positions 4 to 8 now hold "WORD" instead of the
  // remembered "word". The result is therefore inserted at 4 and deletes nothing, giving "say
  // xWORD now".
  editor_.setPlainText(QStringLiteral("say WORD now"));
  fake_->say(QStringLiteral("x"));
  EXPECT_EQ(editor_.toPlainText(), QStringLiteral("say xWORD now"));
}

TEST_F(VoiceInputTest, AppendsAtTheEndAndKeepsLaterTyping) {
  editor_.setPlainText(QStringLiteral("Hello"));
  editor_.moveCursor(QTextCursor::End);
  voice_->startVoiceInput();
  fake_->say(QStringLiteral(" world"));
  editor_.moveCursor(QTextCursor::End);
  // The "!" is typed behind the dictated range. The next result may replace only " world", so the
  // "!" stays last.
  editor_.insertPlainText(QStringLiteral("!"));
  fake_->say(QStringLiteral(" world again"));
  EXPECT_EQ(editor_.toPlainText(), QStringLiteral("Hello world again!"));
}

TEST_F(VoiceInputTest, HoldStopsOnReleaseAndFailuresExplainThemselves) {
  voice_->beginHeldDictation();
  EXPECT_TRUE(voice_->isHeld());
  EXPECT_TRUE(fake_->isListening());
  voice_->endHeldDictation();
  EXPECT_FALSE(fake_->isListening());
  EXPECT_FALSE(voice_->isHeld());
  // The failures are emitted directly, after dictation has ended. "denied" gets the text about
  // access being off, while "busy" gets the general one.
  emit fake_->failed(QStringLiteral("denied"));
  emit fake_->failed(QStringLiteral("busy"));
  ASSERT_EQ(toasts_.size(), 2);
  EXPECT_TRUE(toasts_.at(0).startsWith(QStringLiteral("Speech recognition or microphone access is off")));
  EXPECT_EQ(toasts_.at(1), QStringLiteral("Voice input isn't available right now. Please try again later."));
}

TEST(SpeechDictation, UnsupportedHereAndFailsAtOnce) {
  test::englishTexts();
  EXPECT_FALSE(SpeechDictation::isSupported());
  EXPECT_FALSE(FnKeyMonitor::isSupported());
  SpeechDictation dictation(nullptr);
  QSignalSpy failed(&dictation, &SpeechDictation::failed);
  dictation.start(QStringLiteral("en"));
  // No event loop runs between start() and this check, so the failure has to be emitted inside
  // start() itself.
  ASSERT_EQ(failed.size(), 1);
  EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("unavailable"));
  EXPECT_FALSE(dictation.isListening());
  EXPECT_EQ(SpeechDictation::localeFor(QStringLiteral("pt")), QStringLiteral("pt-BR"));
  // "ur" gives zh-CN, not a locale of its own language.
  EXPECT_EQ(SpeechDictation::localeFor(QStringLiteral("ur")), QStringLiteral("zh-CN"));
}

TEST(InfoTextDialog, DisabledAcceptDoesNothingAndNoHandlerClosesAsAccepted) {
  test::englishTexts();
  InfoTextDialog dialog;
  int calls = 0;
  dialog.acceptHandler = [&] { ++calls; };
  // A disabled dialog must swallow accept() before the handler is reached, so the count stays 0
  // until it is enabled again.
  dialog.setEnabled(false);
  dialog.accept();
  EXPECT_EQ(calls, 0);
  dialog.setEnabled(true);
  dialog.accept();
  EXPECT_EQ(calls, 1);

  // With no handler set, accept() falls back to closing the dialog with the Accepted result.
  InfoTextDialog bare;
  bare.show();
  bare.accept();
  EXPECT_EQ(bare.result(), QDialog::Accepted);
  EXPECT_FALSE(bare.isVisible());
}

}  // namespace
}  // namespace pellumo::desktop
