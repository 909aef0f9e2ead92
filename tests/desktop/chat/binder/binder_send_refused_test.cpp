// A message the store cannot keep (a full disk) is never dropped: what was typed comes back into
// the composer with its reply and mentions, a toast says so, and nothing is sent until it is kept.
#include "desktop/chat/composer/chat_input.h"
#include "tests/desktop/chat/binder/binder_test_support.h"
#include "tests/desktop/chat/binder/refused_rows.h"

namespace pellumo::desktop::test {
namespace {

struct Typed {
  const char* name;
  bool reply;
  bool mention;
};

void PrintTo(const Typed& typed, std::ostream* os) { *os << typed.name; }

class ChatBinderRefusedSend : public BinderTest, public ::testing::WithParamInterface<Typed> {};

TEST_P(ChatBinderRefusedSend, TypedTextComesBackWithItsReplyAndMentions) {
  const Typed typed = GetParam();
  stored(kGroupChat, 1, QStringLiteral("200"), QStringLiteral("lunch?"));
  binder->show(kGroupChat, panel.get());
  ChatInput* input = panel->input();
  if (typed.reply) binder->quoteMessage(panel.get(), QStringLiteral("c1"));
  const MentionMember ben{QStringLiteral("200"), QStringLiteral("Ben")};
  if (typed.mention) {
    input->setMentionsEnabled(true);
    input->insertMention(ben);
  }
  input->insertPlainText(QStringLiteral("see you at noon"));
  const QString text = input->toPlainText();
  const QString bar = panel->quoteBarText();
  const QList<MentionMember> mentions = input->trackedMentions();
  ASSERT_EQ(panel->isQuoteBarVisible(), typed.reply);
  const int rows = list().rowCount();

  RefusedUnsentRows full(host->dbPath());
  input->submit();

  EXPECT_EQ(input->toPlainText(), text);
  EXPECT_EQ(input->quoteKey(), typed.reply ? QStringLiteral("c1") : QString());
  EXPECT_EQ(panel->isQuoteBarVisible(), typed.reply);
  EXPECT_EQ(panel->quoteBarText(), bar);
  EXPECT_EQ(input->trackedMentions(), mentions);
  EXPECT_TRUE(input->isDraftPending());  // it is the draft again
  EXPECT_EQ(panel->toastText(), i18n.tr(QStringLiteral("chat.send_failed_retry")));
  EXPECT_EQ(list().rowCount(), rows);
  EXPECT_TRUE(store().pendingMessages().empty());
  QCoreApplication::processEvents();
  EXPECT_TRUE(frames.sentMessages().empty());

  // Once the store keeps rows again, the same press of Enter sends it whole.
  full.lift();
  input->submit();
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.sentMessages().size() == 1; }));
  const v1::Message& sent = frames.sentMessages().front();
  EXPECT_EQ(QString::fromStdString(sent.text().text()), text.trimmed());
  EXPECT_EQ(sent.has_quote(), typed.reply);
  if (typed.reply) {
    EXPECT_EQ(sent.quote().seq(), 1u);
  }
  ASSERT_EQ(sent.text().at_users_size(), typed.mention ? 1 : 0);
  if (typed.mention) {
    EXPECT_EQ(sent.text().at_users(0), "200");
  }
  EXPECT_TRUE(input->toPlainText().isEmpty());
  EXPECT_EQ(list().rowCount(), rows + 1);
}

INSTANTIATE_TEST_SUITE_P(Composed, ChatBinderRefusedSend,
                         ::testing::Values(Typed{"text", false, false}, Typed{"reply", true, false},
                                           Typed{"mention", false, true}, Typed{"reply_and_mention", true, true}),
                         [](const ::testing::TestParamInfo<Typed>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pellumo::desktop::test
