/*
 * Drives the message composer with key, mouse, input method and paste events and checks what it
 * shows, emits and stores. A send needs a conversation, so tests that expect one set it first,
 * then fill in text and press Enter or call submit(). The arguments of sendRequested are read by
 * position: 1 is the text, 2 the key of the quoted message, 3 the mentioned ids. Drafts go to a
 * fake store whose log keeps every save in order, which lets tests check when and how often one is
 * written. The send key setting is shared through QSettings, so the fixture clears it around each
 * test.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "desktop/chat/composer/chat_input.h"
#include "desktop/chat/composer/composer_bar.h"
#include "desktop/host/text_bounds.h"
#include "tests/desktop/chat/composer/composer_test_support.h"

namespace pellumo::desktop {
namespace {

// The account's draft table, standing in for the message store.
class FakeDraftStore : public QObject {
 public:
  // Keyed by conversation id. A conversation without a draft has no entry, and value() then gives
  // the loader an empty string.
  QHash<QString, QString> drafts;
  QStringList log;  // "save:<conv>=<text>"

  // Both lambdas hold a bare pointer to this store. The store is passed as the guard, which is why
  // it is a QObject: once it is destroyed, a late load or save must not reach the lambdas.
  DraftHooks hooks() {
    return guardedDraftHooks(
        this, [this](const QString& conv) { return drafts.value(conv); },
        [this](const QString& conv, const QString& text) {
          // Logged before the text is looked at, so clearing a draft leaves a trace too: an empty
          // save for s_1_2 reads "save:s_1_2=".
          log.append(QStringLiteral("save:%1=%2").arg(conv, text));
          if (text.isEmpty()) {
            drafts.remove(conv);
          } else {
            drafts.insert(conv, text);
          }
        });
  }
};

class ChatInputTest : public ::testing::Test {
 protected:
  // The application object must exist before any widget is made. The send key is removed before
  // the composer is built, so a value left by an earlier test or run cannot decide what Enter
  // does.
  void SetUp() override {
    test::qtApp();
    QSettings().remove(QStringLiteral("chat/send_key"));
    input_ = std::make_unique<ChatInput>(nullptr, 3);
    input_->resize(400, 100);
    input_->show();
    input_->activateWindow();
    input_->setFocus();
  }
  void TearDown() override { QSettings().remove(QStringLiteral("chat/send_key")); }

  // Call this before setConversation(), as that is where a draft is loaded. A store that is local
  // to a test dies before the fixture's composer, so the composer's last save may meet a store
  // that is gone; the guard in the hooks covers that.
  void useStore(FakeDraftStore& store) {
    const DraftHooks hooks = store.hooks();
    input_->setDraftStore(hooks.loader, hooks.saver);
  }

  std::unique_ptr<ChatInput> input_;
};

// One row of the Enter table. ctrlMode picks the "modified" setting over "enter"; where sends is
// false, the key must add a line break instead.
struct EnterCase {
  const char* name;
  bool ctrlMode;
  int key;
  Qt::KeyboardModifiers modifiers;
  bool sends;
};

// GoogleTest finds this by argument lookup and prints the readable name of a failing case; without
// it the raw bytes of the struct would be shown.
void PrintTo(const EnterCase& c, std::ostream* os) { *os << c.name; }

class ChatInputEnterTable : public ChatInputTest, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(ChatInputEnterTable, EnterSendsOrBreaksTheLineByTheSendKeySetting) {
  const EnterCase& c = GetParam();
  QSettings().setValue(QStringLiteral("chat/send_key"), c.ctrlMode ? QStringLiteral("modified") : QStringLiteral("enter"));
  input_->setConversation(QStringLiteral("s_1_2"));
  QSignalSpy sent(input_.get(), &ChatInput::sendRequested);
  input_->insertPlainText(QStringLiteral("hello"));
  QTest::keyClick(input_.get(), static_cast<Qt::Key>(c.key), c.modifiers);
  if (c.sends) {
    ASSERT_EQ(sent.size(), 1) << c.name;
    EXPECT_EQ(sent.at(0).at(1).toString(), QStringLiteral("hello"));
    EXPECT_TRUE(input_->toPlainText().isEmpty());
  } else {
    EXPECT_EQ(sent.size(), 0) << c.name;
    // insertPlainText() leaves the cursor at the end, so the break lands after the word.
    EXPECT_EQ(input_->toPlainText(), QStringLiteral("hello\n")) << c.name;
  }
}

// Tests are named by index because the readable names hold spaces, colons and plus signs, which
// GoogleTest does not allow in test names. The keypad cases carry KeypadModifier, which must not
// count as a modifier the user chose. Ctrl+Shift+Enter shows that Ctrl sends only without Shift.
INSTANTIATE_TEST_SUITE_P(
    Composer, ChatInputEnterTable,
    ::testing::Values(
        EnterCase{"enter mode: Enter", false, Qt::Key_Return, Qt::NoModifier, true},
        EnterCase{"enter mode: keypad Enter", false, Qt::Key_Enter, Qt::KeypadModifier, true},
        EnterCase{"enter mode: Shift+Enter", false, Qt::Key_Return, Qt::ShiftModifier, false},
        EnterCase{"enter mode: Ctrl+Enter", false, Qt::Key_Return, Qt::ControlModifier, false},
        EnterCase{"enter mode: Alt+Enter", false, Qt::Key_Return, Qt::AltModifier, false},
        EnterCase{"ctrl mode: Ctrl+Enter", true, Qt::Key_Return, Qt::ControlModifier, true},
        EnterCase{"ctrl mode: keypad Ctrl+Enter", true, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, true},
        EnterCase{"ctrl mode: Enter", true, Qt::Key_Return, Qt::NoModifier, false},
        EnterCase{"ctrl mode: Ctrl+Shift+Enter", true, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, false}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(ChatInputTest, CtrlEnterConfirmsAMentionInsteadOfSending) {
  QSettings().setValue(QStringLiteral("chat/send_key"), QStringLiteral("modified"));
  input_->setConversation(QStringLiteral("g_1"));
  input_->insertPlainText(QStringLiteral("x"));
  // The list is marked open by hand, as no popup takes part here. The "x" typed before gives a
  // wrongly handled Ctrl+Enter something to send, so the empty sent spy means something.
  input_->setMentionListOpen(true);
  QSignalSpy sent(input_.get(), &ChatInput::sendRequested);
  QSignalSpy confirm(input_.get(), &ChatInput::mentionConfirm);
  QSignalSpy navigate(input_.get(), &ChatInput::mentionNavigate);
  QTest::keyClick(input_.get(), Qt::Key_Return, Qt::ControlModifier);
  QTest::keyClick(input_.get(), Qt::Key_Tab);
  QTest::keyClick(input_.get(), Qt::Key_Up);
  QTest::keyClick(input_.get(), Qt::Key_Down);
  EXPECT_EQ(sent.size(), 0);
  // Ctrl+Enter and Tab each confirm once. Up and Down then report steps of -1 and 1 instead of
  // moving the cursor.
  EXPECT_EQ(confirm.size(), 2);
  ASSERT_EQ(navigate.size(), 2);
  EXPECT_EQ(navigate.at(0).at(0).toInt(), -1);
  EXPECT_EQ(navigate.at(1).at(0).toInt(), 1);
}

TEST_F(ChatInputTest, AcceptsFourThousandNinetySixEmojiAndRefusesOneMore) {
  input_->setConversation(QStringLiteral("s_1_2"));
  // One character outside the basic plane, so it takes two UTF-16 units in a QString. The limit
  // counts characters, not units: 4097 emoji are 8194 units and are refused, 4096 are 8192 units
  // and pass.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  QSignalSpy sent(input_.get(), &ChatInput::sendRequested);
  QSignalSpy tooLong(input_.get(), &ChatInput::textTooLong);
  input_->setQuote(QStringLiteral("q1"), QStringLiteral("Replying"));
  input_->setPlainText(emoji.repeated(4097));
  input_->submit();
  ASSERT_EQ(tooLong.size(), 1);
  // The signal carries the limit, not the length of the refused text.
  EXPECT_EQ(tooLong.at(0).at(0).toInt(), 4096);
  EXPECT_EQ(sent.size(), 0);
  EXPECT_EQ(input_->toPlainText().size(), 8194) << "the text stays";
  EXPECT_EQ(input_->quoteKey(), QStringLiteral("q1")) << "the reply stays";
  // The quote set at the start is not set again here, so finding q1 in the accepted send shows
  // that the refusal kept it.
  input_->setPlainText(emoji.repeated(4096));
  input_->submit();
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent.at(0).at(1).toString().size(), 8192);
  EXPECT_EQ(sent.at(0).at(2).toString(), QStringLiteral("q1"));
}

// The share of clearly coloured pixels in a picture: text in outline is grey, an emoji in colour is not.
double colouredShare(const QImage& picture) {
  const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  int coloured = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = QColor::fromRgb(image.pixel(x, y));
      // Saturation and value both run from 0 to 255. The brightness test is needed because
      // near-black pixels can look strongly saturated: (10, 2, 2) has a saturation of 204 but a
      // value of only 10, and is not counted.
      if (c.hsvSaturation() > 120 && c.value() > 80) ++coloured;
    }
  }
  // For an empty picture the divisor becomes 1, and the share is 0 instead of a division by zero.
  return double(coloured) / std::max(1, image.width() * image.height());
}

// An emoji chosen into the composer shows in colour, as it will in the bubble, and the text stays
// what was typed.
TEST_F(ChatInputTest, AnInsertedEmojiShowsInColour) {
  input_->resize(300, 80);
  input_->show();
  // The empty composer is measured first: if a cursor or frame were already coloured, the larger
  // share after the insert would prove nothing.
  const QImage empty = input_->viewport()->grab().toImage();
  ASSERT_LT(colouredShare(empty), 0.001);
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x86");  // grinning squinting face
  // Connected before the insert so that it counts every textChanged: one for the inserted text and
  // none for the colouring.
  QSignalSpy edits(input_.get(), &QPlainTextEdit::textChanged);
  input_->insertText(QStringLiteral("nice ") + emoji);
  // Lets work that is still queued after the insert run before the picture is taken.
  QCoreApplication::processEvents();
  EXPECT_GT(colouredShare(input_->viewport()->grab().toImage()), 0.002);
  EXPECT_EQ(input_->toPlainText(), QStringLiteral("nice ") + emoji);
  EXPECT_EQ(edits.count(), 1) << "the colour is no edit of its own (no second draft write or typing notice)";
}

TEST_F(ChatInputTest, TrimsAndSendsNothingForBlankText) {
  input_->setConversation(QStringLiteral("s_1_2"));
  QSignalSpy sent(input_.get(), &ChatInput::sendRequested);
  input_->setPlainText(QStringLiteral("  \n \n"));
  QTest::keyClick(input_.get(), Qt::Key_Return);
  EXPECT_EQ(sent.size(), 0);
  EXPECT_EQ(input_->toPlainText(), QStringLiteral("  \n \n")) << "Enter went to submit, no line break";
  // Only the ends are trimmed; the space between the words stays.
  input_->setPlainText(QStringLiteral("\n  hi there \n"));
  input_->submit();
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent.at(0).at(1).toString(), QStringLiteral("hi there"));
}

TEST_F(ChatInputTest, RefusedSendBringsTextReplyAndMentionsBackAsTheDraft) {
  FakeDraftStore store;
  useStore(store);
  input_->setConversation(QStringLiteral("g_5"));
  input_->setMentionsEnabled(true);
  input_->setQuote(QStringLiteral("c1"), QStringLiteral("Replying to Ben: lunch?"));
  const MentionMember ben{QStringLiteral("200"), QStringLiteral("Ben")};
  input_->insertMention(ben);
  // insertMention() already ends with a space, so these two leading ones make three after "@Ben"
  // in the restored text. They and the trailing break would be lost if the trimmed text were
  // brought back.
  input_->insertPlainText(QStringLiteral("  at noon \n"));
  QSignalSpy quotes(input_.get(), &ChatInput::quoteChanged);
  bool restored = false;
  // restoreUnsent() has to run inside the handler: the connection is direct, so submit() is still
  // emitting at that moment and the text can still be brought back.
  QObject::connect(input_.get(), &ChatInput::sendRequested, input_.get(), [&] { restored = input_->restoreUnsent(); });
  input_->submit();
  ASSERT_TRUE(restored);
  EXPECT_EQ(input_->toPlainText(), QStringLiteral("@Ben   at noon \n"));  // as typed, not trimmed
  EXPECT_EQ(input_->quoteKey(), QStringLiteral("c1"));
  ASSERT_FALSE(quotes.isEmpty());
  // Submitting clears the quote and restoring sets it again, so only the last signal tells what
  // the reply bar ends up showing.
  EXPECT_EQ(quotes.last().at(0).toString(), QStringLiteral("Replying to Ben: lunch?"));
  EXPECT_EQ(input_->trackedMentions(), QList<MentionMember>{ben});
  // The draft cleared on submit is written again.
  QTest::qWait(ChatInput::kDraftDelayMs + 150);
  EXPECT_EQ(store.drafts.value(QStringLiteral("g_5")), QStringLiteral("@Ben   at noon \n"));
}

TEST_F(ChatInputTest, OnlyTheHandlerOfTheSendCanBringItBack) {
  input_->setConversation(QStringLiteral("s_1_2"));
  input_->setPlainText(QStringLiteral("sent fine"));
  // No handler asked for the text back during this send, so the offer ends when submit() returns.
  input_->submit();
  // Later, the text went out; nothing comes back.
  EXPECT_FALSE(input_->restoreUnsent());
  EXPECT_TRUE(input_->toPlainText().isEmpty());

  // A composer that already holds something else keeps it.
  input_->setPlainText(QStringLiteral("refused"));
  QObject::connect(input_.get(), &ChatInput::sendRequested, input_.get(), [&] {
    // The handler fills the composer before it asks, so restoring would overwrite newer text; the
    // call must return false and leave it alone.
    input_->setPlainText(QStringLiteral("newer"));
    EXPECT_FALSE(input_->restoreUnsent());
  });
  input_->submit();
  EXPECT_EQ(input_->toPlainText(), QStringLiteral("newer"));
}

TEST_F(ChatInputTest, NothingIsSentWithoutAConversation) {
  QSignalSpy sent(input_.get(), &ChatInput::sendRequested);
  input_->setPlainText(QStringLiteral("hi"));
  input_->submit();
  EXPECT_EQ(sent.size(), 0);
}

TEST_F(ChatInputTest, DraftIsWrittenHalfASecondAfterTheLastEdit) {
  FakeDraftStore store;
  useStore(store);
  input_->setConversation(QStringLiteral("s_1_2"));
  QSignalSpy typing(input_.get(), &ChatInput::typing);
  QTest::keyClicks(input_.get(), QStringLiteral("draft"));
  // Each of the five keys reports typing, while the store is still untouched: every edit puts the
  // write off again, and the log ends with one save of the whole word.
  EXPECT_EQ(typing.size(), 5);
  EXPECT_TRUE(input_->isDraftPending());
  EXPECT_TRUE(store.log.isEmpty());
  QTest::qWait(ChatInput::kDraftDelayMs + 150);
  EXPECT_EQ(store.log, QStringList{QStringLiteral("save:s_1_2=draft")});
}

TEST_F(ChatInputTest, SwitchingSavesTheOldDraftAndLoadsTheNew) {
  FakeDraftStore store;
  // Put straight into the table rather than saved through the hooks, so the log holds only what
  // the composer writes.
  store.drafts.insert(QStringLiteral("g_9"), QStringLiteral("group text"));
  useStore(store);
  input_->setConversation(QStringLiteral("s_1_2"));
  QTest::keyClicks(input_.get(), QStringLiteral("  "));
  // The switch writes the pending draft at once instead of waiting for the timer, and does so
  // under the old id.
  input_->setConversation(QStringLiteral("g_9"));
  EXPECT_EQ(store.log, QStringList{QStringLiteral("save:s_1_2=")}) << "white space is stored as empty";
  EXPECT_EQ(input_->toPlainText(), QStringLiteral("group text"));
  // Loading a draft changes the text but is no edit by the user; a timer started here would write
  // the loaded text straight back.
  EXPECT_FALSE(input_->isDraftPending());
  const quint64 generation = input_->editGeneration();
  input_->setConversation(QStringLiteral("g_9"));
  EXPECT_EQ(input_->editGeneration(), generation) << "same id: nothing happens";
}

TEST_F(ChatInputTest, EditingStashesTheDraftAndAnUnchangedEditRestoresIt) {
  FakeDraftStore store;
  useStore(store);
  input_->setConversation(QStringLiteral("s_1_2"));
  QTest::keyClicks(input_.get(), QStringLiteral("my draft"));
  QSignalSpy mode(input_.get(), &ChatInput::editModeChanged);
  QSignalSpy edited(input_.get(), &ChatInput::editRequested);
  const quint64 before = input_->editGeneration();
  // Starting an edit saves the draft at once and sets it aside. The empty third argument means
  // that the composer starts with the old text; the second edit below passes a text to start from
  // instead.
  input_->startEdit(QStringLiteral("k1"), QStringLiteral("old text"), QString());
  EXPECT_GT(input_->editGeneration(), before);
  EXPECT_EQ(store.log, QStringList{QStringLiteral("save:s_1_2=my draft")});
  EXPECT_EQ(input_->toPlainText(), QStringLiteral("old text"));
  // The spaces are trimmed before the comparison with the old text, so this still counts as
  // unchanged: submit() ends the edit without a request and brings the draft back.
  QTest::keyClicks(input_.get(), QStringLiteral("  "));
  EXPECT_FALSE(input_->isDraftPending()) << "no draft timer while editing";
  input_->saveDraft();
  EXPECT_EQ(store.log.last(), QStringLiteral("save:s_1_2=my draft")) << "the stash is the draft";
  input_->submit();
  EXPECT_EQ(edited.size(), 0);
  EXPECT_EQ(input_->toPlainText(), QStringLiteral("my draft"));
  EXPECT_FALSE(input_->isEditing());
  // One change on entering the edit and one on leaving it.
  ASSERT_EQ(mode.size(), 2);

  input_->startEdit(QStringLiteral("k2"), QStringLiteral("old"), QStringLiteral("start here"));
  EXPECT_EQ(input_->toPlainText(), QStringLiteral("start here"));
  // Nothing was typed, but the starting text already differs from "old", so the edit is requested.
  // Argument 1 is the message key and argument 2 the new text.
  input_->submit();
  ASSERT_EQ(edited.size(), 1);
  EXPECT_EQ(edited.at(0).at(1).toString(), QStringLiteral("k2"));
  EXPECT_EQ(edited.at(0).at(2).toString(), QStringLiteral("start here"));
}

TEST_F(ChatInputTest, BlankEditStaysAndEscapeEndsEditThenReply) {
  input_->setConversation(QStringLiteral("s_1_2"));
  input_->setQuote(QStringLiteral("q"), QStringLiteral("Replying to A: x"));
  input_->startEdit(QStringLiteral("k"), QStringLiteral("text"), QString());
  input_->setPlainText(QStringLiteral("   "));
  // An edit to blank text is not carried out, and it does not end the edit either.
  input_->submit();
  EXPECT_TRUE(input_->isEditing());
  // Escape undoes one layer at a time: the first press ends the edit and keeps the reply that was
  // set before it, the second drops the reply.
  QTest::keyClick(input_.get(), Qt::Key_Escape);
  EXPECT_FALSE(input_->isEditing());
  EXPECT_EQ(input_->quoteKey(), QStringLiteral("q"));
  // Created only now, so that it counts nothing but the second Escape.
  QSignalSpy quote(input_.get(), &ChatInput::quoteChanged);
  QTest::keyClick(input_.get(), Qt::Key_Escape);
  EXPECT_TRUE(input_->quoteKey().isEmpty());
  ASSERT_EQ(quote.size(), 1);
  EXPECT_TRUE(quote.at(0).at(0).toString().isEmpty());
}

TEST_F(ChatInputTest, TheSaverDoesNothingOnceTheStoreIsGone) {
  auto store = std::make_unique<FakeDraftStore>();
  useStore(*store);
  input_->setConversation(QStringLiteral("s_1_2"));
  QTest::keyClicks(input_.get(), QStringLiteral("late"));
  // The store goes while the draft for "late" is still pending, so the switch below has something
  // to save.
  store.reset();
  input_->setConversation(QStringLiteral("s_3_4"));  // saves, through a dead guard
  EXPECT_TRUE(input_->toPlainText().isEmpty());
  // The hooks stay set after the store is gone; they just no longer do anything, and the loader
  // yields an empty text.
  EXPECT_TRUE(input_->hasDraftStore());
}

TEST_F(ChatInputTest, APendingDraftIsWrittenWhenTheComposerGoes) {
  FakeDraftStore store;
  useStore(store);
  input_->setConversation(QStringLiteral("s_1_2"));
  QTest::keyClicks(input_.get(), QStringLiteral("bye"));
  // Destroying the composer must write the draft without waiting for the timer. The store is still
  // alive here, unlike when the fixture cleans up after the test.
  input_.reset();
  EXPECT_EQ(store.log, QStringList{QStringLiteral("save:s_1_2=bye")});
}

TEST_F(ChatInputTest, SaveAllDraftsWritesPendingEdits) {
  FakeDraftStore store;
  useStore(store);
  input_->setConversation(QStringLiteral("s_1_2"));
  QTest::keyClicks(input_.get(), QStringLiteral("pending"));
  // A static call with no composer given, so it has to find the live ones by itself. It also ends
  // the pending state, or the timer would write the same draft again.
  ChatInput::saveAllDrafts();
  EXPECT_EQ(store.log, QStringList{QStringLiteral("save:s_1_2=pending")});
  EXPECT_FALSE(input_->isDraftPending());
}

TEST_F(ChatInputTest, PreeditReportsCompositionAndASwitchEndsItBeforeTheDraftIsSaved) {
  FakeDraftStore store;
  useStore(store);
  input_->setConversation(QStringLiteral("s_1_2"));
  QStringList order;
  QObject::connect(input_.get(), &ChatInput::composingChanged, [&](bool on) {
    order.append(on ? QStringLiteral("compose") : QStringLiteral("end"));
  });
  // Preedit text is shown while an input method composes and is not part of the document until it
  // is committed.
  QInputMethodEvent preedit(QStringLiteral("ni"), {});
  QCoreApplication::sendEvent(input_.get(), &preedit);
  EXPECT_TRUE(input_->isComposing());
  QInputMethodEvent more(QStringLiteral("nih"), {});
  QCoreApplication::sendEvent(input_.get(), &more);
  EXPECT_EQ(order, QStringList{QStringLiteral("compose")}) << "only changes are reported";
  // Real text is needed as well, since a preedit alone would leave no draft to save. The saved
  // draft is then "a", without the "nih" that was never committed.
  input_->insertPlainText(QStringLiteral("a"));
  input_->setConversation(QStringLiteral("s_3_4"));
  order.append(store.log);
  EXPECT_EQ(order, (QStringList{QStringLiteral("compose"), QStringLiteral("end"), QStringLiteral("save:s_1_2=a")}));
  EXPECT_FALSE(input_->isComposing());
}

// The two paste handlers are protected in the Qt base class. Opening them here lets the tests hand
// in their own data and leave the system clipboard alone.
class PastingInput : public ChatInput {
 public:
  using ChatInput::ChatInput;
  void paste(const QMimeData* data) { insertFromMimeData(data); }
  bool canPaste(const QMimeData* data) const { return canInsertFromMimeData(data); }
};

TEST(ChatInputPaste, FilesThenTextThenImage) {
  test::qtApp();
  PastingInput input(nullptr, 3);
  input.setConversation(QStringLiteral("s_1_2"));
  QSignalSpy files(&input, &ChatInput::filesPasted);
  QSignalSpy images(&input, &ChatInput::imagePasted);
  QImage picture(8, 8, QImage::Format_ARGB32);
  picture.fill(Qt::red);

  QMimeData localFiles;
  // Only local paths are passed on, and the web link between them is dropped. The paths are
  // reported as they are, folders included.
  localFiles.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")), QUrl(QStringLiteral("https://example.com/x")),
                      QUrl::fromLocalFile(QStringLiteral("/tmp/folder"))});
  input.paste(&localFiles);
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(files.at(0).at(0).toStringList(), (QStringList{QStringLiteral("/tmp/a.txt"), QStringLiteral("/tmp/folder")}));
  EXPECT_TRUE(input.toPlainText().isEmpty());

  QMimeData webOnly;
  webOnly.setUrls({QUrl(QStringLiteral("https://example.com/page"))});
  input.paste(&webOnly);
  EXPECT_EQ(files.size(), 1) << "web links are not files";

  QMimeData webSelection;
  // A selection copied from a web page can offer both text and a picture; the text wins, and no
  // image is reported.
  webSelection.setText(QStringLiteral("some words"));
  webSelection.setImageData(picture);
  input.clear();
  input.paste(&webSelection);
  EXPECT_EQ(input.toPlainText(), QStringLiteral("some words"));
  EXPECT_EQ(images.size(), 0);

  QMimeData screenshot;
  screenshot.setImageData(picture);
  // A plain text edit accepts only text by default, so a bare picture must be allowed explicitly,
  // or pasting it would not be offered at all.
  EXPECT_TRUE(input.canPaste(&screenshot));
  input.clear();
  input.paste(&screenshot);
  ASSERT_EQ(images.size(), 1);
  EXPECT_EQ(images.at(0).at(0).value<QImage>().size(), QSize(8, 8));
  EXPECT_TRUE(input.toPlainText().isEmpty());

  // While an edit runs, the same picture that was just accepted is ignored and the edited text
  // stays as it was.
  input.startEdit(QStringLiteral("k"), QStringLiteral("t"), QString());
  input.paste(&screenshot);
  EXPECT_EQ(images.size(), 1) << "edit mode inserts plain text only";
  EXPECT_EQ(input.toPlainText(), QStringLiteral("t"));
}

TEST_F(ChatInputTest, ChoosingAMemberReplacesTheQueryAndTravelsWithTheMessage) {
  input_->setConversation(QStringLiteral("g_1"));
  input_->setMentionsEnabled(true);
  QSignalSpy query(input_.get(), &ChatInput::mentionQueryChanged);
  QTest::keyClicks(input_.get(), QStringLiteral("hi @al"));
  ASSERT_FALSE(query.isEmpty());
  // Argument 0 tells whether a query is open and argument 1 holds what was typed after the @.
  EXPECT_TRUE(query.last().at(0).toBool());
  EXPECT_EQ(query.last().at(1).toString(), QStringLiteral("al"));
  // Created after the typing above, so the single signal it sees comes from confirming the member.
  QSignalSpy typing(input_.get(), &ChatInput::typing);
  input_->confirmMention({QStringLiteral("2"), QStringLiteral("Alice")});
  EXPECT_EQ(input_->toPlainText(), QStringLiteral("hi @Alice "));
  // The name replaces "@al" and a space follows: 3 characters for "hi ", 6 for "@Alice" and 1 for
  // the space put the cursor at 10.
  EXPECT_EQ(input_->textCursor().position(), 10);
  EXPECT_FALSE(query.last().at(0).toBool());
  EXPECT_EQ(typing.size(), 1) << "a user change";
  input_->insertMention({QStringLiteral("all"), QStringLiteral("Everyone")});
  QSignalSpy sent(input_.get(), &ChatInput::sendRequested);
  input_->submit();
  ASSERT_EQ(sent.size(), 1);
  // The ids come in the order of the mentions in the text, and "all" travels like the id of a
  // member.
  EXPECT_EQ(sent.at(0).at(3).toStringList(), (QStringList{QStringLiteral("2"), QStringLiteral("all")}));
  EXPECT_TRUE(input_->trackedMentions().isEmpty());
}

TEST_F(ChatInputTest, DeletedMentionIsLeftOutAndDisablingClosesTheQuery) {
  input_->setConversation(QStringLiteral("g_1"));
  input_->setMentionsEnabled(true);
  QTest::keyClicks(input_.get(), QStringLiteral("@Bo"));
  input_->confirmMention({QStringLiteral("5"), QStringLiteral("Bob")});
  // This wipes "@Bob" from the text without going through the mention code, so the id must be left
  // out at sending because its name is no longer there.
  input_->setPlainText(QStringLiteral("never mind"));
  // Opens a new query, so that disabling mentions has one to close.
  QTest::keyClicks(input_.get(), QStringLiteral(" @x"));
  QSignalSpy query(input_.get(), &ChatInput::mentionQueryChanged);
  input_->setMentionsEnabled(false);
  ASSERT_EQ(query.size(), 1);
  EXPECT_FALSE(query.at(0).at(0).toBool());
  QSignalSpy sent(input_.get(), &ChatInput::sendRequested);
  input_->submit();
  ASSERT_EQ(sent.size(), 1);
  EXPECT_TRUE(sent.at(0).at(3).toStringList().isEmpty());
  input_->insertMention({QStringLiteral("5"), QStringLiteral("Bob")});
  EXPECT_TRUE(input_->toPlainText().isEmpty()) << "no mentions while disabled";
}

TEST_F(ChatInputTest, HoldStartsAfterHalfASecondUnlessThePointerMovesMoreThanSixPixels) {
  input_->setPlaceholder(QStringLiteral("Press and hold to talk"));
  QSignalSpy started(input_.get(), &ChatInput::holdToTalkStarted);
  QSignalSpy ended(input_.get(), &ChatInput::holdToTalkEnded);
  QWidget* vp = input_->viewport();
  // The pointer moves by (dx - 3, 3), and the distance is the sum of both axes: (4, 3) makes 7 and
  // cancels, (3, 3) makes 6 and does not. Measured in a straight line, (4, 3) would be only 5 and
  // would pass.
  for (const int dx : {7, 6}) {
    const QPoint start(20, 20);
    QTest::mousePress(vp, Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(dx - 3, 3)), QPointF(vp->mapToGlobal(start)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vp, &move);
    // The button stays down until well past the hold delay, so a hold that was not cancelled has
    // started before the release.
    QTest::qWait(ChatInput::kHoldDelayMs + 100);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, start);
  }
  EXPECT_EQ(started.size(), 1) << "7 px cancels, 6 px does not";
  // The cancelled round must not report an end either, since no hold had started.
  EXPECT_EQ(ended.size(), 1);
}

TEST_F(ChatInputTest, StaysThreeLinesTallAndScrollsBeyond) {
  // The height of the empty composer is the reference: ten lines must leave it unchanged and bring
  // the scroll bar instead, and a short text must take the bar away again.
  const int empty = input_->height();
  EXPECT_EQ(input_->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  input_->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10"));
  QCoreApplication::processEvents();
  EXPECT_EQ(input_->height(), empty);
  EXPECT_EQ(input_->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  input_->setPlainText(QStringLiteral("short"));
  EXPECT_EQ(input_->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(ChatInputTest, ChatFontNameReachesEveryComposer) {
  ChatInput::setChatFontSize(QStringLiteral("large"));
  EXPECT_EQ(input_->property("chatFont").toString(), QStringLiteral("large"));
  // The size is kept for composers made later, not just applied to those that exist now.
  ChatInput later(nullptr, 3);
  EXPECT_EQ(later.property("chatFont").toString(), QStringLiteral("large"));
  // The size is shared by all composers in the process, so it is set back for the tests that
  // follow.
  ChatInput::setChatFontSize(QStringLiteral("standard"));
  EXPECT_EQ(input_->property("chatFont").toString(), QStringLiteral("standard"));
}

// The reply bar quotes a sender's name and text: it takes a bounded prefix of them.
TEST(ComposerBar, ReplyTextTakesABoundedPrefix) {
  test::englishTexts();
  ComposerBar bar(test::englishTexts(), QStringLiteral("replyBar"), nullptr);
  // 1 << 20 is 1,048,576 characters, far beyond the limit. The label may hold one character more
  // than kLineTextLimit, the tooltip up to twice the limit.
  bar.showReplyText(QString(1 << 20, u'n'));
  EXPECT_LE(bar.label()->text().size(), kLineTextLimit + 1);
  EXPECT_LE(bar.label()->toolTip().size(), 2 * kLineTextLimit);
}

}  // namespace
}  // namespace pellumo::desktop
