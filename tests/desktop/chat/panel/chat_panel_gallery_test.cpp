// Pictures of the chat panel with its composer, reply bar, edit bar, mention list and recording bar,
// light and dark, into <build>/gallery/.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "desktop/chat/composer/chat_input.h"
#include "desktop/chat/composer/voice_record_bar.h"
#include "desktop/chat/composer/voice_recorder.h"
#include "desktop/calls/group_call_bar.h"
#include "desktop/chat/panel/chat_panel.h"
#include "tests/desktop/chat/composer/fake_voice_backends.h"
#include "tests/desktop/chat/panel/panel_test_support.h"
#include "tests/support/gallery.h"
#include "tests/support/gallery_theme.h"

namespace pellumo::desktop {
namespace {

// Builds one fully equipped panel for each test and theme; a test brings it into a state and saves
// the picture. The parameter is true for dark. No real microphone or clock is used: the recorder
// gets a fake capture and a clock that reads now_.
class ChatPanelGallery : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    test::englishTexts();
    dark_ = GetParam();
    // Applied before the panel exists, so its widgets are created under the theme they are
    // pictured in.
    theme_.apply(dark_);
    panel_ = std::make_unique<ChatPanel>(test::englishTexts(), nullptr, false);
    panel_->setStickersEnabled(true);
    panel_->setCoinsEnabled(true);
    panel_->setGroupCallsEnabled(true);
    panel_->setVoiceCallsEnabled(true);
    panel_->setVideoCallsEnabled(true);
    panel_->setFavoriteButtonVisible(true);
    panel_->setHistoryButtonVisible(true);
    panel_->setFilesDir(dir_.path());
    auto backend = std::make_unique<test::FakeVoiceCapture>();
    // The pointer is taken before the backend moves into the recorder, which owns it from then on.
    // It is valid only as long as recorder_ is.
    capture_ = backend.get();
    recorder_ = std::make_unique<VoiceRecorder>(nullptr, std::move(backend));
    recorder_->setClock([this] { return now_; });
    panel_->setVoiceRecorder(recorder_.get(), dir_.path());
    MessageItems items;
    const char* lines[] = {"Morning! Are we still on for the design review at ten?",
                           "Yes. I put the new mock-ups in the shared folder.",
                           "Great, I'll bring the notes from yesterday's call.",
                           "Can someone book the small meeting room?",
                           "Done — room 4B, 10:00 to 11:00."};
    // Messages 100 to 104. Odd positions are the user's own, so "Yes..." is 101; the others come
    // from Alice at position 0 and Bob at 2 and 4.
    for (int i = 0; i < 5; ++i) {
      MessageItem item = test::textItem(100 + i, QString::fromUtf8(lines[i]), i % 2 == 1);
      if (!item.mine) item.senderName = i == 0 ? QStringLiteral("Alice") : QStringLiteral("Bob");
      items.append(item);
    }
    // The whole history is shown: no loading line in the pictures.
    QObject::connect(panel_.get(), &ChatPanel::olderRequested, panel_.get(), [this](const QString& conv, qulonglong seq) {
      // Answers each request at once with an empty page and false for "there is more". The
      // connection is made before setConversation because five short rows may not fill the view,
      // and the panel then asks for older ones by itself.
      panel_->prependHistory(conv, {}, seq, false);
    });
    panel_->setConversation(QStringLiteral("g_42"), QStringLiteral("Design team (5)"), items, 100);
    panel_->setMemberProvider([] {
      return QList<MentionMember>{{QStringLiteral("all"), QStringLiteral("Everyone")},
                                  {QStringLiteral("2"), QStringLiteral("Alice Martin")},
                                  {QStringLiteral("3"), QStringLiteral("Alan Wu")}};
    });
    panel_->input()->setMentionsEnabled(true);
  }
  void TearDown() override {
    // The panel goes before the theme is restored and before the recorder, to which it was given a
    // plain pointer.
    panel_.reset();
    test::GalleryTheme::restore();
  }

  void save(const QString& name) {
    const QImage image = test::saveGalleryPicture(panel_.get(), name, dark_, QSize(760, 620));
    EXPECT_FALSE(image.isNull());
  }

  bool dark_ = false;
  QTemporaryDir dir_{test::testTmpRoot() + QStringLiteral("/gallery-XXXXXX")};
  test::GalleryTheme theme_;
  // Not owned; it points into recorder_.
  test::FakeVoiceCapture* capture_ = nullptr;
  // Declared before panel_, so even without TearDown the panel would be destroyed first.
  std::unique_ptr<VoiceRecorder> recorder_;
  std::unique_ptr<ChatPanel> panel_;
  qint64 now_ = 1000;
};

// The text ends in "@Al", which opens the mention list with Alice Martin and Alan Wu; "Everyone"
// does not match. The panel is shown and the input focused first, since the letters arrive as key
// presses.
TEST_P(ChatPanelGallery, Composer) {
  panel_->show();
  panel_->input()->setFocus();
  QTest::keyClicks(panel_->input(), QStringLiteral("See you there @Al"));
  save(QStringLiteral("chat_panel_composer"));
}

TEST_P(ChatPanelGallery, QuoteBar) {
  panel_->input()->setQuote(QStringLiteral("seq:100"),
                            QStringLiteral("Replying to Alice: Morning! Are we still on for the design review at ten? "
                                           "I also wanted to ask about the budget numbers for next quarter."));
  // An emoji in the composer shows in colour, as in the bubble.
  panel_->input()->setPlainText(QStringLiteral("Yes, ten o'clock. ") + QString::fromUtf8("\xF0\x9F\x91\x8D"));
  save(QStringLiteral("chat_panel_quote_bar"));
}

// Edits message 101, one of the user's own, with the text it has in the list.
TEST_P(ChatPanelGallery, EditBar) {
  panel_->input()->startEdit(QStringLiteral("seq:101"), QStringLiteral("Yes. I put the new mock-ups in the shared folder."),
                             QString());
  save(QStringLiteral("chat_panel_edit_bar"));
}

TEST_P(ChatPanelGallery, RecordingBar) {
  panel_->show();
  ASSERT_TRUE(panel_->startVoiceMessage());
  // Lets queued events run before the fake reports audio.
  test::spinEvents();
  capture_->beginAudio();
  // Moves the recorder's clock from 1000 to 8400, so 7.4 seconds have passed for it while the test
  // hardly waits.
  now_ += 7400;
  // A short real wait, in which timers of the bar can run and show the new time before the picture
  // is taken.
  QTest::qWait(300);
  save(QStringLiteral("chat_panel_recording_bar"));
  // Ends the recording while panel and recorder both still exist.
  panel_->voiceBar()->cancel();
}

TEST_P(ChatPanelGallery, GroupCallBar) {
  // The panel is the parent and deletes the bar, so the test must not.
  auto* bar = new GroupCallBar(test::englishTexts(), panel_.get());
  panel_->installBodyBar(ChatPanel::BodySlot::GroupCallBar, bar);
  bar->showCall(4, true);
  save(QStringLiteral("chat_panel_group_call_bar_join"));
  // The same bar is switched to its other form; the second picture also shows that nothing of the
  // join form is left over.
  bar->showCall(4, false);
  save(QStringLiteral("chat_panel_group_call_bar"));
}

// Each test runs twice, false giving the suffix "Light" and true "Dark".
INSTANTIATE_TEST_SUITE_P(Chat, ChatPanelGallery, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Dark") : std::string("Light"); });

}  // namespace
}  // namespace pellumo::desktop
