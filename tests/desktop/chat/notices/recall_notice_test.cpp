// The recall line from each point of view, and the fallback of untranslated variants.
#include <gtest/gtest.h>

#include "desktop/chat/notices/recall_notice.h"

namespace pellumo::desktop {
namespace {

const QHash<QString, QString> kTexts{
    {"chat.recalled_by_me", "You recalled a message"},
    {"chat.recalled_by_other", "{name} recalled a message"},
    {"chat.recalled_by_me_admin", "You recalled {member}'s message"},
    {"chat.recalled_by_admin_me", "{name} recalled your message"},
    {"chat.recalled_by_admin", "{name} recalled {member}'s message"},
};

// Puts each argument in place of its {key}. A placeholder without an argument stays as it is, and
// an argument the text does not use changes nothing.
QString fill(QString text, const QHash<QString, QString>& args) {
  for (auto it = args.begin(); it != args.end(); ++it) text.replace(u'{' + it.key() + u'}', it.value());
  return text;
}

// Holds its own copy of the list of missing keys, so the returned function stays valid after this
// call ends.
RecallTranslate translator(QStringList missing = {}) {
  return [missing](const QString& key, const QHash<QString, QString>& args) {
    if (missing.contains(key)) return QString();
    return fill(kTexts.value(key), args);
  };
}

QString nameOf(const QString& id) { return QStringLiteral("N") + id; }

// The third argument, "1", is the signed-in user. An empty recalledBy reads as the sender
// recalling their own message, so {"2", ""} gives "N2 recalled a message".
TEST(RecallNotice, PointsOfView) {
  struct Case {
    const char* sender;
    const char* recalledBy;
    QString expected;
  };
  const QList<Case> cases = {
      {"1", "", "You recalled a message"},
      {"1", "1", "You recalled a message"},
      {"2", "", "N2 recalled a message"},
      {"1", "3", "N3 recalled your message"},
      {"2", "1", "You recalled N2's message"},
      {"2", "3", "N3 recalled N2's message"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recallNoticeText(QLatin1String(c.sender), QLatin1String(c.recalledBy), QStringLiteral("1"), translator(),
                               nameOf, QStringLiteral("You")),
              c.expected)
        << c.sender << "/" << c.recalledBy;
  }
}

// Without their own variants both sentences fall to "{name} recalled {member}'s message", with the
// you-word put in as a plain name. The first result equals the variant's text; "N3 recalled You's
// message" is the one that shows the general form at work.
TEST(RecallNotice, UntranslatedVariantsUseTheGeneralForm) {
  const RecallTranslate tr = translator({"chat.recalled_by_me_admin", "chat.recalled_by_admin_me"});
  EXPECT_EQ(recallNoticeText(QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("1"), tr, nameOf, QStringLiteral("You")),
            QStringLiteral("You recalled N2's message"));
  EXPECT_EQ(recallNoticeText(QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("1"), tr, nameOf, QStringLiteral("You")),
            QStringLiteral("N3 recalled You's message"));
  // With no text for any key the result is empty, not the key itself.
  const RecallTranslate none = translator(kTexts.keys());
  EXPECT_TRUE(recallNoticeText(QStringLiteral("2"), QString(), QStringLiteral("1"), none, nameOf, QStringLiteral("You")).isEmpty());
}

}  // namespace
}  // namespace pellumo::desktop
