// Number texts under a German process locale and the German tables: digit grouping where the
// interface language asks for it, '.' wherever the text is a fixed format.
#include <QLocale>

#include <clocale>

#include <gtest/gtest.h>

#include "desktop/calls/call_record_text.h"
#include "desktop/chat/items/item_row.h"
#include "tests/desktop/chat/items/items_fixture.h"

namespace pellumo::desktop::testing {
namespace {

// Builds one item after another with both the C library locale and Qt's default locale set to
// German, so a number formatted through either shows up as a wrong separator. SetUp lets the base
// fixture create the store and builder, then switches the locales and loads the German tables over
// the English ones. Both locales belong to the whole process, so TearDown puts them back before
// the base class cleans up.
class ItemsGermanLocale : public ItemsTest {
 protected:
  void SetUp() override {
    ItemsTest::SetUp();
    // A null name only queries. The returned buffer may be overwritten by the next setlocale call,
    // hence the copy into a std::string.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    saved = previous != nullptr ? previous : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
      if (std::setlocale(LC_ALL, name) != nullptr) {
        switched = true;
        break;
      }
    }
    // A default-constructed QLocale copies the current default, so it has to be taken before
    // setDefault.
    savedDefault = QLocale();
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_TRUE(i18n.load(QStringLiteral("de"), QStringLiteral(":/i18n")));
  }
  void TearDown() override {
    std::setlocale(LC_ALL, saved.c_str());
    QLocale::setDefault(savedDefault);
    ItemsTest::TearDown();
  }

  std::string saved;
  QLocale savedDefault;
  bool switched = false;
};

TEST_F(ItemsGermanLocale, NumberTexts) {
  // Without a German C locale the test still runs; the Qt default and the tables are German either
  // way.
  if (!switched) std::printf("no German C locale installed; the Qt default locale is German\n");
  v1::Message transfer = wire(v1::MSG_TRANSFER);
  transfer.mutable_coin()->set_id("t");
  transfer.mutable_coin()->set_amount(1234567);
  EXPECT_EQ(item(stored(kSingle, 1, "200", transfer)).text, QStringLiteral("1.234.567 DedoZezo"));

  v1::Message location = wire(v1::MSG_LOCATION);
  location.mutable_location()->set_latitude(-33.8688);
  location.mutable_location()->set_longitude(151.2093);
  MessageItem card;
  const std::optional<QUrl> map = builder->fillLocationCard(card, ItemRow(stored(kSingle, 2, "200", location)));
  EXPECT_EQ(card.detail, QStringLiteral("-33.86880, 151.20930"));
  ASSERT_TRUE(map.has_value());
  // The link carries six decimals where the card shows five, both with a point.
  EXPECT_EQ(map->fragment(), QStringLiteral("map=17/-33.868800/151.209300"));

  v1::Message call = wire(v1::MSG_CALL);
  call.mutable_call()->set_duration_s(3725);
  // 3725 s is 1 * 3600 + 2 * 60 + 5.
  EXPECT_EQ(item(stored(kSingle, 3, "100", call)).text, QStringLiteral("Dauer 1:02:05"));

  v1::Message note = wire(v1::MSG_NOTE);
  note.mutable_note()->set_share_id("s");
  note.mutable_note()->set_title("Plan");
  note.mutable_note()->set_task_count(1200);
  // A count stays ungrouped, unlike the coin amount above.
  EXPECT_EQ(item(stored(kSingle, 4, "200", note)).detail, QStringLiteral("1200 Aufgaben"));

  v1::Message voiceMessage = wire(v1::MSG_VOICE);
  voiceMessage.mutable_media()->set_file_id("v");
  voiceMessage.mutable_media()->set_duration_ms(65000);
  const StoredMessage voice = stored(kSingle, 5, "200", voiceMessage);
  MessageItem row;
  builder->fillVoice(row, *builder->mediaView(voice));
  EXPECT_EQ(row.text, QStringLiteral("1:05"));
}

}  // namespace
}  // namespace pellumo::desktop::testing
