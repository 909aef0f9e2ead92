// Delivering favourites into a conversation through a fake picker and body fetcher, and offering a
// selection to the favourites as one merged record.
#include "tests/desktop/chat/binder/forward_support.h"

#include <QJsonArray>
#include <QPushButton>
#include <QSignalSpy>

#include "desktop/directory/title_cache.h"

namespace pellumo::desktop::test {
namespace {

// Delivers favourites through the fixture's binder and judges the outcome by the text handed back
// and by the messages the fake peer received. Text and location come from the favourite's saved
// JSON; a picture needs its body from the fetcher or, failing that, from the stored message with
// the same conversation and seq. A picker reaches this delivery through the panel button or
// pickFavorite, while deliver() enters it directly. The last test goes the other way, from
// selected rows to one signal offering a merged record. Tests that expect silence call settle()
// before checking that no message went out.
const QString kSent = QStringLiteral("Sent");
const QString kUnavailable =
    QStringLiteral("The original message of this favorite is not on this device and cannot be sent yet");

// The conversation is unknown here, so a successful send can only have used the text saved in the
// item. An empty text makes an item with nothing to send.
FavoriteItem textFavorite(const QString& text) {
  FavoriteItem item;
  item.id = QStringLiteral("fav-1");
  item.convId = QStringLiteral("s_100_999");  // not on this device
  item.seq = QStringLiteral("4");
  item.message = QJsonObject{{QStringLiteral("type"), QStringLiteral("MSG_TEXT")},
                             {QStringLiteral("text"), QJsonObject{{QStringLiteral("text"), text}}}};
  return item;
}

// The saved message holds a type and no file id, so a send needs a body from elsewhere. The seq
// stays a string, which lets a test pass text that is not a number.
FavoriteItem pictureFavorite(const QString& convId, const QString& seq) {
  FavoriteItem item;
  item.id = QStringLiteral("fav-2");
  item.convId = convId;
  item.seq = seq;
  item.message = QJsonObject{{QStringLiteral("type"), QStringLiteral("MSG_IMAGE")}};
  return item;
}

class ForwardFavoritesTest : public ForwardTest {
 public:
  // Finds the button by its translated accessible name. After a recorded failure it still returns
  // a button owned by the panel, so callers can dereference the result.
  QPushButton* favoriteButton(ChatPanel* chat) {
    for (QPushButton* button : chat->findChildren<QPushButton*>()) {
      if (button->accessibleName() == i18n.tr(QStringLiteral("chat.send_favorite"))) return button;
    }
    ADD_FAILURE() << "no favourite button";
    return new QPushButton(chat);
  }

  // A picker offering `items` that picks the first one (or nothing when `pick` is false).
  void installPicker(QList<FavoriteItem> items, bool pick = true) {
    FavoritePicker picker;
    picker.items = [items] { return items; };
    // The run is counted and the parent noted before duringPick, which may destroy the panel or
    // the binder. The choice is returned after that, so the binder receives a real favourite when
    // its panel is already gone. An item with no fields set means the pick was cancelled. The
    // closure reads pick after duringPick, so whoever runs it must keep it alive even if the
    // binder is deleted meanwhile.
    picker.choose = [this, pick](const QList<FavoriteItem>& offered, QWidget* parent) {
      ++pickerRuns;
      pickerParent = parent;
      if (duringPick) duringPick();
      return pick && !offered.isEmpty() ? offered.first() : FavoriteItem{};
    };
    binder->setFavoritePicker(picker);
  }

  // Delivers and returns the text `done` got (null when it was not called).
  QString deliver(const QString& convId, const FavoriteItem& item, const QString& note = {}) {
    // The callback writes to these locals by reference, so use this helper only where delivery
    // finishes before deliverFavorite returns. A fetcher that answers later needs a callback of
    // its own. The flag tells a null text from a callback that never ran.
    QString result;
    bool called = false;
    binder->deliverFavorite(convId, item, note, [&](const QString& text) {
      result = text;
      called = true;
    });
    EXPECT_TRUE(called);
    return result;
  }

  int pickerRuns = 0;
  QWidget* pickerParent = nullptr;
  std::function<void()> duringPick;
};

// Covers three moments: a panel shown before a picker exists, the same panel once one is
// installed, and a panel shown afterwards.
TEST_F(ForwardFavoritesTest, PickerShowsTheFavouriteButtonOfEveryOpenPanel) {
  binder->show(kChat, panel.get());
  ChatPanel second(i18n, nullptr, false);
  installChatPanelParts(i18n, &second);
  binder->show(kGroupChat, &second);
  // isVisibleTo asks whether the button would show along with its panel, so the answer does not
  // depend on the panel being on screen.
  EXPECT_FALSE(favoriteButton(panel.get())->isVisibleTo(panel.get()));
  EXPECT_FALSE(favoriteButton(&second)->isVisibleTo(&second));

  installPicker({textFavorite(QStringLiteral("saved words"))});
  EXPECT_TRUE(favoriteButton(panel.get())->isVisibleTo(panel.get()));
  EXPECT_TRUE(favoriteButton(&second)->isVisibleTo(&second));
  ChatPanel later(i18n, nullptr, false);
  installChatPanelParts(i18n, &later);
  binder->show(kTarget, &later);
  EXPECT_TRUE(favoriteButton(&later)->isVisibleTo(&later));

  // The button asks the binder, which picks and sends into the panel's chat.
  favoriteButton(panel.get())->click();
  ASSERT_TRUE(waitSent(1));
  EXPECT_EQ(pickerRuns, 1);
  EXPECT_EQ(pickerParent, panel.get());
  EXPECT_EQ(frames.sentMessages()[0].conv_id(), kChat.toStdString());
  EXPECT_EQ(frames.sentMessages()[0].text().text(), "saved words");
  EXPECT_EQ(panel->toastText(), kSent);
  settle();
  EXPECT_EQ(frames.sentMessages().size(), 1u);  // no note from the composer
}

// The picker runs nested inside pickFavorite, so the binder must check again, once it returns,
// that both the panel and the binder itself still exist.
TEST_F(ForwardFavoritesTest, CancelledPickOrClosedPanelSendsNothing) {
  binder->show(kChat, panel.get());
  installPicker({textFavorite(QStringLiteral("x"))}, false);
  emit panel->favoritePickRequested(kChat);
  installPicker({textFavorite(QStringLiteral("x"))});
  // Deletes the panel while pickFavorite still holds the plain pointer it was given.
  duringPick = [this] { panel.reset(); };
  binder->pickFavorite(panel.get(), kChat);
  EXPECT_EQ(pickerRuns, 2);
  // The binder itself goes away while the picker is open.
  panel = std::make_unique<ChatPanel>(i18n, nullptr, false);
  installChatPanelParts(i18n, panel.get());
  // The reset inside the picker empties the unique_ptr, so the call goes through a plain pointer.
  // That pointer is dead once pickFavorite returns and must not be used again.
  ChatBinder* raw = binder.get();
  duringPick = [this] { binder.reset(); };
  raw->pickFavorite(panel.get(), kChat);
  EXPECT_EQ(pickerRuns, 3);
  settle();
  EXPECT_TRUE(frames.sentMessages().empty());
}

TEST_F(ForwardFavoritesTest, WithoutAPickerTheButtonDoesNothing) {
  binder->show(kChat, panel.get());
  emit panel->favoritePickRequested(kChat);
  settle();
  EXPECT_TRUE(frames.sentMessages().empty());
}

TEST_F(ForwardFavoritesTest, TextAndLocationAreSentFromTheirSavedContent) {
  EXPECT_EQ(deliver(kTarget, textFavorite(QStringLiteral("keep this"))), kSent);
  // Nothing is sent for this one, which is why the location further down is the second message and
  // not the third.
  EXPECT_EQ(deliver(kTarget, textFavorite(QString())), kUnavailable);

  // With neither conversation nor seq set there is no stored message to look up, so the location
  // has to come from the JSON. It has no coordinates either, and they go out as 0.0.
  FavoriteItem place;
  place.id = QStringLiteral("fav-3");
  place.message = QJsonObject{{QStringLiteral("type"), QStringLiteral("MSG_LOCATION")},
                              {QStringLiteral("location"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Pier")},
                                                                       {QStringLiteral("address"), QStringLiteral("Dock 4")}}}};
  EXPECT_EQ(deliver(kTarget, place), kSent);
  ASSERT_TRUE(waitSent(2));
  EXPECT_EQ(frames.sentMessages()[0].text().text(), "keep this");
  const v1::Message& location = frames.sentMessages()[1];
  EXPECT_EQ(location.type(), v1::MSG_LOCATION);
  EXPECT_EQ(location.location().latitude(), 0.0);
  EXPECT_EQ(location.location().longitude(), 0.0);
  EXPECT_EQ(location.location().name(), "Pier");
  EXPECT_EQ(location.location().address(), "Dock 4");
}

// One row says where the picture's body can be had and whether delivery should succeed.
// serverHasIt matters only with a fetcher, and the stored copy has seq 4 whatever the favourite's
// own seq says.
struct SourceCase {
  const char* name;
  bool fetcher;
  bool serverHasIt;
  bool storedHere;
  const char* seq;
  bool sent;
};

// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes of
// the struct.
void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.name; }

class ForwardFavoriteSourceTest : public ForwardFavoritesTest, public ::testing::WithParamInterface<SourceCase> {};

// The two sources carry different file ids, so the sent id shows which one was used. In
// ServerEmptyStoreHasIt the fetcher answers with no bytes and f-local goes out; in FromTheServer
// both have the picture and f-server wins.
TEST_P(ForwardFavoriteSourceTest, OtherKindsComeFromTheServerElseFromTheStore) {
  const SourceCase& c = GetParam();
  if (c.storedHere) storedMessage(kChat, 4, QStringLiteral("200"), picture("f-local"));
  int fetches = 0;
  if (c.fetcher) {
    binder->favoriteBodyFetcher = [&fetches, c](const FavoriteItem&, std::function<void(const QByteArray&)> done) {
      ++fetches;
      v1::Message body = picture("f-server");
      body.set_sender_id("200");
      // Answers within the call, as deliver() requires. An empty array stands for a server without
      // the message.
      done(c.serverHasIt ? QByteArray::fromStdString(body.SerializeAsString()) : QByteArray());
    };
  }
  EXPECT_EQ(deliver(kTarget, pictureFavorite(kChat, QString::fromLatin1(c.seq))), c.sent ? kSent : kUnavailable);
  EXPECT_EQ(fetches, c.fetcher ? 1 : 0);
  if (!c.sent) {
    settle();
    EXPECT_TRUE(frames.sentMessages().empty());
    return;
  }
  ASSERT_TRUE(waitSent(1));
  EXPECT_EQ(frames.sentMessages()[0].media().file_id(), c.serverHasIt ? "f-server" : "f-local");
  EXPECT_EQ(frames.sentMessages()[0].conv_id(), kTarget.toStdString());
}

// The last two rows keep a message stored at seq 4, so a parser that stopped at the letter in 4a
// or dropped the sign of -4 would find it and send. The names become test names and so must stay
// plain letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ForwardFavoriteSourceTest,
    ::testing::Values(SourceCase{"FromTheServer", true, true, true, "4", true},
                      SourceCase{"ServerEmptyStoreHasIt", true, false, true, "4", true},
                      SourceCase{"NoFetcherStoreHasIt", false, false, true, "4", true},
                      SourceCase{"Neither", true, false, false, "4", false},
                      SourceCase{"SeqNotDecimal", false, false, true, "4a", false},
                      SourceCase{"NegativeSeq", false, false, true, "-4", false}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

TEST_F(ForwardFavoritesTest, BinderGoneBeforeTheBodyArrivesDropsTheDelivery) {
  std::function<void(const QByteArray&)> pending;
  binder->favoriteBodyFetcher = [&pending](const FavoriteItem&, std::function<void(const QByteArray&)> done) {
    // Keeps the answer back, so the test decides when the body arrives.
    pending = std::move(done);
  };
  bool called = false;
  binder->deliverFavorite(kTarget, pictureFavorite(kChat, QStringLiteral("4")), QStringLiteral("note"),
                          [&called](const QString&) { called = true; });
  // Calling an empty std::function would throw, so the test stops here if the fetcher was not
  // asked.
  ASSERT_TRUE(pending);
  binder.reset();
  // An empty body would normally lead on to the store lookup, which needs the binder. With the
  // binder gone the answer must end here, without reporting to the caller.
  pending(QByteArray());
  EXPECT_FALSE(called);
}

// The answer 1 selects the group chat as target, and -1 cancels. A cancelled forward reports
// nothing, so the results stay at one entry and the messages at two.
TEST_F(ForwardFavoritesTest, FavouritesPageForwardSendsTheNoteAfterTheFavourite) {
  QStringList results;
  answerForward(1, QStringLiteral("from my notes"));
  binder->forwardFavorite(textFavorite(QStringLiteral("quote of the day")), nullptr,
                          [&results](const QString& text) { results << text; });
  EXPECT_EQ(results, QStringList{kSent});
  ASSERT_TRUE(waitSent(2));
  EXPECT_EQ(frames.sentMessages()[0].conv_id(), kGroupChat.toStdString());
  EXPECT_EQ(frames.sentMessages()[0].text().text(), "quote of the day");
  EXPECT_EQ(frames.sentMessages()[1].text().text(), "from my notes");

  answerForward(-1, QStringLiteral("never"));
  binder->forwardFavorite(textFavorite(QStringLiteral("again")), nullptr,
                          [&results](const QString& text) { results << text; });
  EXPECT_EQ(results.size(), 1);
  settle();
  EXPECT_EQ(frames.sentMessages().size(), 2u);
}

// No fetcher is set and nothing is stored at seq 9, so the favourite has no body; its note must
// not go out alone.
TEST_F(ForwardFavoritesTest, FailedDeliverySendsNoNote) {
  EXPECT_EQ(deliver(kTarget, pictureFavorite(kChat, QStringLiteral("9")), QStringLiteral("note")), kUnavailable);
  settle();
  EXPECT_TRUE(frames.sentMessages().empty());
}

TEST_F(ForwardFavoritesTest, SelectionBecomesOneMergedFavouriteOfAtMost99) {
  TitleCache titles(*api, nullptr);
  titles.setUserSummary(QStringLiteral("201"), QStringLiteral("Ann"));
  binder->setTitleCache(&titles);
  storeRange(kGroupChat, 1, 100, QStringLiteral("201"));
  binder->show(kGroupChat, panel.get());
  QSignalSpy offered(binder.get(), &ChatBinder::mergedFavoriteRequested);
  QStringList keys;
  for (int seq = 1; seq <= 100; ++seq) keys << QStringLiteral("c%1").arg(seq);

  list().setSelecting(true, QStringLiteral("c1"));
  // 100 keys are one over the limit, and the selection is refused whole, not cut to 99. The next
  // request, with one known and one unknown key, offers nothing either.
  emit panel->favoriteSelectionRequested(keys);
  EXPECT_EQ(offered.size(), 0);
  EXPECT_EQ(panel->toastText(), i18n.errorText(1001));
  emit panel->favoriteSelectionRequested({QStringLiteral("c1"), QStringLiteral("unknown")});
  EXPECT_EQ(offered.size(), 0);

  // Leaves c1 to c99, exactly the limit.
  keys.removeLast();
  emit panel->favoriteSelectionRequested(keys);
  ASSERT_EQ(offered.size(), 1);
  EXPECT_EQ(offered[0][1].toString(), kGroupChat);
  EXPECT_EQ(offered[0][2].value<QList<quint64>>().size(), 99);
  EXPECT_EQ(offered[0][3].toString(), QStringLiteral("Group chat history"));
  // The 99 messages share one sender, so the map holds a single name, taken from the title cache.
  EXPECT_EQ(offered[0][4].value<QJsonObject>(), (QJsonObject{{QStringLiteral("201"), QStringLiteral("Ann")}}));
  EXPECT_TRUE(list().isSelecting());
  // The cache is a local of this test and dies before the fixture's binder, so it is detached
  // first.
  binder->setTitleCache(nullptr);
}

}  // namespace
}  // namespace pellumo::desktop::test
