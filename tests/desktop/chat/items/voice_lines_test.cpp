// Voice rows, played marks, transcript lines and translation lines.
#include <gtest/gtest.h>

#include "desktop/chat/items/item_row.h"
#include "desktop/chat/items/message_keys.h"
#include "tests/desktop/chat/items/items_fixture.h"

namespace pellumo::desktop::testing {
namespace {

using VoiceAndTranslationLines = ItemsTest;

v1::Message voice(uint32_t durationMs, const char* name = "a.m4a") {
  v1::Message message = wire(v1::MSG_VOICE);
  message.mutable_media()->set_file_id("v1");
  message.mutable_media()->set_name(name);
  message.mutable_media()->set_duration_ms(durationMs);
  return message;
}

TEST_F(VoiceAndTranslationLines, VoiceRowsShowDurationAndWidth) {
  QString playing;
  builder->services().playingVoiceKey = [&playing] { return playing; };
  const struct {
    uint32_t ms;
    const char* text;
    int width;
  } cases[] = {{0, "0:00", 80}, {46000, "0:46", 218}, {47000, "0:47", 220}, {3600000, "1:00:00", 220},
               {UINT32_MAX, "1193:02:47", 220}};
  uint64_t seq = 1;
  for (const auto& c : cases) {
    const StoredMessage message = stored(kSingle, seq++, "200", voice(c.ms));
    const std::optional<MediaView> media = builder->mediaView(message);
    ASSERT_TRUE(media.has_value());
    MessageItem row;
    row.key = rowKey(message);
    row.detail = QStringLiteral("stale");
    builder->fillVoice(row, *media);
    EXPECT_EQ(row.kind, MessageItem::KindVoice);
    EXPECT_EQ(row.text, QString::fromLatin1(c.text)) << c.ms;
    EXPECT_EQ(row.displaySize.width(), c.width) << c.ms;
    EXPECT_TRUE(row.detail.isEmpty());
    EXPECT_FALSE(row.voicePlaying);
    playing = row.key;
    builder->fillVoice(row, *media);
    EXPECT_TRUE(row.voicePlaying);
    playing.clear();
  }
}

TEST_F(VoiceAndTranslationLines, OnlyOthersUnplayedVoiceMessagesLackTheMark) {
  const StoredMessage theirs = stored(kSingle, 1, "200", voice(1000));
  const StoredMessage mine = stored(kSingle, 2, "100", voice(1000));
  EXPECT_FALSE(builder->isVoicePlayed(ItemRow(theirs)));
  EXPECT_TRUE(builder->isVoicePlayed(ItemRow(mine)));
  ASSERT_TRUE(store.setMeta(voicePlayedKey(theirs), "1"));
  EXPECT_TRUE(builder->isVoicePlayed(ItemRow(theirs)));
  EXPECT_EQ(voicePlayedKey(theirs), "voice_played:s_100_200:1");

  // Own recordings play as they are; others' play the server's rendition unless the file plays here.
  MediaView media;
  media.fileId = "v1";
  media.name = "a.amr";
  EXPECT_FALSE(builder->needsPlayableAudio(media, false));  // no rendition service
  DerivedFiles renditions(*api, dir.path() + QStringLiteral("/derived"));
  builder->services().derivedFiles = &renditions;
  EXPECT_TRUE(builder->needsPlayableAudio(media, false));
  EXPECT_FALSE(builder->needsPlayableAudio(media, true));
  media.name = "a.M4A";
  EXPECT_FALSE(builder->needsPlayableAudio(media, false));
  media.name = "a.amr";
  media.fileId.clear();
  EXPECT_FALSE(builder->needsPlayableAudio(media, false));
  builder->services().derivedFiles.clear();
}

TEST_F(VoiceAndTranslationLines, TranscriptLineFollowsItsStates) {
  const StoredMessage message = stored(kGroup, 5, "300", voice(2000));
  const QString key = convSeqKey(QStringLiteral("g_1"), 5);
  const auto line = [&] {
    MessageItem row;
    builder->fillTranscript(row, ItemRow(message));
    return std::make_pair(row.transcript, row.transcriptHint);
  };
  EXPECT_EQ(line(), std::make_pair(QString(), false));
  transcribing.insert(key);
  EXPECT_EQ(line(), std::make_pair(QStringLiteral("Converting to text\u2026"), true));
  transcribing.clear();
  emptyTranscripts.insert(key);
  EXPECT_EQ(line(), std::make_pair(QStringLiteral("No text recognized"), true));
  emptyTranscripts.clear();
  ASSERT_TRUE(store.setMeta(voiceTextKey(kGroup, 5), "hello there"));
  EXPECT_EQ(line(), std::make_pair(QStringLiteral("hello there"), false));
  ASSERT_TRUE(store.setMeta(voiceTextHiddenKey(kGroup, 5), "1"));
  EXPECT_EQ(line(), std::make_pair(QString(), false));
  ASSERT_TRUE(store.setMeta(voiceTextHiddenKey(kGroup, 5), ""));
  EXPECT_EQ(line(), std::make_pair(QStringLiteral("hello there"), false));
}

TEST_F(VoiceAndTranslationLines, TranslationsBelongToTheTextAndTheLanguage) {
  const StoredMessage message = text(kGroup, 6, "300", "Guten Tag");
  const std::string german = translationKey(QStringLiteral("Guten Tag")).toStdString() + "\nGood day";
  ASSERT_TRUE(store.setMeta(translationMetaKey(kGroup, 6, "en"), german));
  MessageItem row = item(message);
  EXPECT_TRUE(row.translatable);
  EXPECT_EQ(row.transcript, QStringLiteral("Good day"));
  EXPECT_FALSE(row.transcriptHint);

  builder->services().targetLanguageProvider = [] { return QStringLiteral("fr"); };
  EXPECT_TRUE(item(message).transcript.isEmpty());
  builder->services().targetLanguageProvider = [] { return QString(); };
  EXPECT_EQ(item(message).transcript, QStringLiteral("Good day"));

  ASSERT_TRUE(store.edit(kGroup, 6, message.body, "Guten Abend"));
  EXPECT_TRUE(item(*store.message(kGroup, 6)).transcript.isEmpty());
  ASSERT_TRUE(store.edit(kGroup, 6, message.body, "Guten Tag"));

  translating.insert(convSeqKey(QStringLiteral("g_1"), 6));
  row = item(message);
  EXPECT_EQ(row.transcript, QStringLiteral("Translating\u2026"));
  EXPECT_TRUE(row.transcriptHint);
  translating.clear();
  ASSERT_TRUE(store.setMeta(translationHiddenKey(kGroup, 6), "1"));
  EXPECT_TRUE(item(message).transcript.isEmpty());
  EXPECT_TRUE(item(message).translatable);
}

TEST(MessageKeys, TranslationKeysAndLimits) {
  EXPECT_EQ(translationKey(QStringLiteral("abc")), QStringLiteral("ba7816bf8f01cfea"));
  EXPECT_TRUE(isTranslatable(QString(2000, QLatin1Char('a'))));
  EXPECT_FALSE(isTranslatable(QString(2001, QLatin1Char('a'))));
  EXPECT_TRUE(isTranslatable(QStringLiteral("  ") + QString(2000, QLatin1Char('a')) + QStringLiteral("\n")));
  QString emoji;
  for (int i = 0; i < 2000; ++i) emoji += QStringLiteral("\U0001F600");
  EXPECT_TRUE(isTranslatable(emoji));
  EXPECT_FALSE(isTranslatable(emoji + QStringLiteral("x")));
  EXPECT_FALSE(isTranslatable(QStringLiteral(" \t ")));

  const std::string stored = translationKey(QStringLiteral("hi")).toStdString() + "\nhallo\nwelt";
  EXPECT_EQ(cachedTranslation(stored, QStringLiteral("hi")), QStringLiteral("hallo\nwelt"));
  EXPECT_TRUE(cachedTranslation(stored, QStringLiteral("hi ")).isEmpty());
  EXPECT_TRUE(cachedTranslation("\nhallo", QStringLiteral("hi")).isEmpty());
  EXPECT_TRUE(cachedTranslation("no line feed", QStringLiteral("hi")).isEmpty());
  EXPECT_EQ(translationMetaKey("g_1", 6, "zh-CN"), "msg_translation:g_1:6:zh-CN");
  EXPECT_EQ(translationHiddenKey("g_1", 6), "msg_translation_hidden:g_1:6");
  EXPECT_EQ(voiceTextKey("g_1", 18446744073709551615ull), "voice_text:g_1:18446744073709551615");
  EXPECT_EQ(voiceTextHiddenKey("g_1", 6), "voice_text_hidden:g_1:6");
  EXPECT_EQ(friendVerificationKey("c-1"), "friend_verification:c-1");
}

}  // namespace
}  // namespace pellumo::desktop::testing
