// Pictures of one message list holding every kind of row, mine and others', light and dark,
// left to right and right to left, written to <build>/gallery/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSettings>

#include "desktop/chat/list/bubble_video_view.h"
#include "desktop/chat/list/message_list_view.h"
#include "tests/desktop/chat/list/list_test_support.h"
#include "tests/support/gallery_theme.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

using test::item;

// The folder lies beside the temporary folder, not in it. With PELLUMO_TEST_TMP set to build/tmp
// the joined path build/tmp/../gallery is cleaned to build/gallery, so the pictures outlive a
// cleanup of the temporary files.
QString galleryDir() {
    const QString tmp = qEnvironmentVariable("PELLUMO_TEST_TMP", QDir::tempPath());
    const QString dir = QDir::cleanPath(tmp + QStringLiteral("/../gallery"));
    QDir().mkpath(dir);
    return dir;
}

// Builds the items for the EveryKind picture: fifteen rows from the other side, the same fifteen
// from this side, and three single rows at the end. The `media` folder must already hold
// photo.png, because the picture items just name its path.
MessageItems everyKind(const QString& media) {
    const qint64 t0 = QDateTime(QDate(2025, 6, 18), QTime(9, 30)).toMSecsSinceEpoch();
    MessageItems items;
    int seq = 1;
    // Gives an item the next sequence number unless it already has one or is still being sent or
    // has failed; those two states keep 0. The counter moves on in either case, so the numbers
    // given match positions in the list: the notice gets 31, and the two rows after it stay at 0.
    auto add = [&](MessageItem m) {
        m.seq = m.seq == 0 && m.state != MessageItem::StateSending && m.state != MessageItem::StateFailed ? quint64(seq) : m.seq;
        ++seq;
        items << m;
    };
    // The other side's messages come first and this side's follow an hour later. The prefix "o" or
    // "m" keeps the keys of the two rounds distinct.
    for (bool mine : {false, true}) {
        const QString who = mine ? QStringLiteral("m") : QStringLiteral("o");
        const qint64 t = t0 + (mine ? 3'600'000 : 0);
        MessageItem text = item(who + QStringLiteral("text"), 0, t, mine, 0, mine ? QStringLiteral("Sure, see you then!") : QStringLiteral("Lunch at noon?"));
        if (!mine) text.senderName = QStringLiteral("Alice Example");
        text.state = MessageItem::StateRead;
        add(text);
        add(item(who + QStringLiteral("long"), 0, t + 10'000, mine, 0,
                 QStringLiteral("This is a longer message that wraps over several lines so that the bubble reaches its "
                                "maximum width and the time moves onto a line of its own under the text.\nSecond paragraph.")));
        add(item(who + QStringLiteral("link"), 0, t + 20'000, mine, 0, QStringLiteral("Docs are at https://example.com/guide (see part 2).")));
        // Emoji in the colour font, among text and alone: the bubble as small as its characters.
        add(item(who + QStringLiteral("emoji"), 0, t + 25'000, mine, 0,
                 mine ? QStringLiteral("\U0001F389\U0001F382 Happy birthday! \U0001F44D\U0001F3FD 1\uFE0F\u20E3")
                      : QStringLiteral("\U0001F606 nice")));
        MessageItem pic = item(who + QStringLiteral("pic"), 0, t + 30'000, mine, MessageItem::KindImage, QString());
        pic.localPath = media + QStringLiteral("/photo.png");
        // The same 3:2 shape as the 300 × 200 photo that the test writes, so the picture is not
        // distorted.
        pic.displaySize = QSize(180, 120);
        add(pic);
        MessageItem file = item(who + QStringLiteral("file"), 0, t + 40'000, mine, MessageItem::KindFile, QStringLiteral("Quarterly report.pdf"));
        file.detail = QStringLiteral("1.2 MB");
        add(file);
        MessageItem voice = item(who + QStringLiteral("voice"), 0, t + 50'000, mine, MessageItem::KindVoice, QStringLiteral("0:12"));
        voice.displaySize = QSize(116, 0);
        // Just the incoming voice message has a transcript, so the picture shows the row both with
        // and without one.
        voice.transcript = mine ? QString() : QStringLiteral("See you at the station at noon.");
        add(voice);
        MessageItem video = item(who + QStringLiteral("video"), 0, t + 60'000, mine, MessageItem::KindVideo, QStringLiteral("clip.mp4"));
        // The preview is handed over as an image in the item, with no local path, so this row does
        // not depend on a file.
        video.thumbnail = test::patternImage(160, 90);
        video.displaySize = QSize(192, 108);
        video.durationText = QStringLiteral("0:15");
        add(video);
        MessageItem card = item(who + QStringLiteral("coin"), 0, t + 70'000, mine, MessageItem::KindCoin, QStringLiteral("Best wishes"));
        card.redPacket = true;
        card.detail = QStringLiteral("Red packet");
        add(card);
        MessageItem loc = item(who + QStringLiteral("loc"), 0, t + 80'000, mine, MessageItem::KindLocation, QStringLiteral("Central Station"));
        loc.detail = QStringLiteral("1 Station Square");
        add(loc);
        MessageItem quote = item(who + QStringLiteral("quote"), 0, t + 90'000, mine, 0, QStringLiteral("Agreed."));
        // Number 1 belongs to the first item added, the incoming "Lunch at noon?", which is the
        // text quoted here. Adding an item before it would make the quote point at another
        // message.
        quote.quoteSeq = 1;
        quote.quoteText = QStringLiteral("Alice Example：Lunch at noon?");
        add(quote);
        MessageItem merged = item(who + QStringLiteral("merged"), 0, t + 100'000, mine, MessageItem::KindMerged,
                                  QStringLiteral("Chat history of Alice and Bob\nAlice：Lunch at noon?\nBob：Sure, see you then, and bring the tickets for the afternoon train"));
        merged.detail = QStringLiteral("Chat history");
        add(merged);
        MessageItem call = item(who + QStringLiteral("call"), 0, t + 110'000, mine, MessageItem::KindCall, QStringLiteral("Missed call"));
        // Both sides carry the same text, but only the incoming call is flagged as missed, so the
        // two looks can be compared.
        call.missedCall = !mine;
        add(call);
        MessageItem link = item(who + QStringLiteral("card"), 0, t + 120'000, mine, MessageItem::KindLink, QStringLiteral("Example Domain"));
        link.detail = QStringLiteral("example.com");
        add(link);
        MessageItem recalled = item(who + QStringLiteral("recalled"), 0, t + 130'000, mine, 0,
                                    mine ? QStringLiteral("You recalled a message") : QStringLiteral("Alice recalled a message"));
        recalled.recalled = true;
        // Text to edit again is set for one's own recalled message alone; the other side's row
        // stays without it.
        recalled.reeditText = mine ? QStringLiteral("oops") : QString();
        add(recalled);
    }
    MessageItem notice = item(QStringLiteral("notice"), 0, t0 + 7'300'000, false, 0, QStringLiteral("Bob joined the group"));
    // A system notice uses the same flag as a recalled message and brings its own text, here
    // without anything to edit again.
    notice.recalled = true;
    add(notice);
    MessageItem failed = item(QStringLiteral("failed"), 0, t0 + 7'400'000, true, 0, QStringLiteral("This one failed"));
    failed.state = MessageItem::StateFailed;
    // Together with the failed state this fills the part of the row that concerns a peer who asks
    // for friend verification.
    failed.friendVerifyPeer = QStringLiteral("2002");
    add(failed);
    MessageItem pending = item(QStringLiteral("pending"), 0, t0 + 7'500'000, true, MessageItem::KindFile, QStringLiteral("upload.zip"));
    pending.state = MessageItem::StateSending;
    // The percentage belongs to the sending state, so this row shows an upload stopped at a fixed
    // point and looks the same in each run.
    pending.uploadPercent = 42;
    pending.detail = QStringLiteral("20 MB");
    add(pending);
    return items;
}

// Each case is a pair of flags, first dark and then right to left. The theme and the motion hook
// are set for the whole process, so both are undone after each case.
class MessageListGalleryTest : public ::testing::TestWithParam<std::tuple<bool, bool>> {
protected:
    void SetUp() override {
        test::qtApp();
        // Reports reduced motion as switched on, so that video bubbles hold still and the picture
        // does not depend on when it is taken.
        BubbleVideoView::setReduceMotionHook([] { return true; });
        theme.apply(std::get<0>(GetParam()));
    }
    void TearDown() override {
        // An empty function takes the hook away again, so tests that run later in the same process
        // are not affected.
        BubbleVideoView::setReduceMotionHook({});
        test::GalleryTheme::restore();
    }
    // The list as a chat shows it, 720 pixels wide, in the case's direction and on a fixed clock.
    void showView(MessageListView& view, int height) const {
        view.setLayoutDirection(std::get<1>(GetParam()) ? Qt::RightToLeft : Qt::LeftToRight);
        // Six in the evening on the day of the messages. The latest item is sent 7'500'000 ms
        // after 9:30, at 11:35, so the whole list lies earlier on the same day and its time texts
        // stay the same.
        view.setClock([] { return QDateTime(QDate(2025, 6, 18), QTime(18, 0)).toMSecsSinceEpoch(); });
        view.resize(720, height);
        view.show();
    }
    // Five rounds of events let a resize, the layouts it causes and the paints after them finish
    // before anything is measured or grabbed.
    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // <gallery>/<name>_<light or dark>_<ltr or rtl>.png
    [[nodiscard]] QString picturePath(const QString& name) const {
        const auto [dark, rtl] = GetParam();
        return galleryDir() + QStringLiteral("/%1_%2_%3.png")
                                  .arg(name, dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                       rtl ? QStringLiteral("rtl") : QStringLiteral("ltr"));
    }
    test::GalleryTheme theme;
};

TEST_P(MessageListGalleryTest, EveryKind) {
    const auto [dark, rtl] = GetParam();
    // One folder per picture: the four pictures may be made at once and each writes its photo.
    const QString media = test::testDir(QStringLiteral("gallery-media-%1-%2").arg(int(dark)).arg(int(rtl)));
    // The photo must be on disk before the list paints, because the row reads it then. Failing
    // here is clearer than a gallery picture with an empty frame.
    ASSERT_TRUE(test::patternImage(300, 200).save(media + QStringLiteral("/photo.png")));
    MessageListView view(test::englishI18n());
    showView(view, 4000);
    view.setNames(QStringLiteral("Bob"), QStringLiteral("Alice"));
    view.setItems(everyKind(media));
    settle();
    const QWidget* content = view.widget();
    // The view starts at a generous height so the rows can be laid out, and is then fitted to the
    // content plus a margin of 20 pixels. A grab shows only what is inside the view, so it must be
    // as tall as the list to hold every row.
    view.resize(720, content->sizeHint().height() + 20);
    settle();
    const QImage image = view.grab().toImage();
    const QString path = picturePath(QStringLiteral("chat_list"));
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    // Fifteen rows for each side plus the notice, the failed message and the pending upload.
    // Adding a kind to everyKind means changing this number too.
    EXPECT_EQ(view.rowCount(), 33);
}

// A message far longer than a bubble shows: its first part, "…" and the "Show more" link.
TEST_P(MessageListGalleryTest, ClippedText) {
    QString text;
    // The size counts UTF-16 units. A paragraph has about 80 of them, so the loop makes roughly
    // 2500 paragraphs.
    for (int i = 1; text.size() < 200'000; ++i)
        text += QStringLiteral("Paragraph %1 of a very long message \U0001F4DC with more words than any bubble shows.\n").arg(i);
    MessageListView view(test::englishI18n());
    showView(view, 4000);
    const qint64 t0 = QDateTime(QDate(2025, 6, 18), QTime(9, 30)).toMSecsSinceEpoch();
    MessageItem long_ = item(QStringLiteral("long"), 1, t0, false, 0, text);
    long_.senderName = QStringLiteral("Alice Example");
    view.setItems({long_});
    settle();
    // The height is taken from the content after the text has been clipped, so it also shows how
    // far the clipping went.
    view.resize(720, view.widget()->sizeHint().height() + 20);
    settle();
    const QImage image = view.grab().toImage();
    // The end of the bubble is what shows the clip: the picture keeps the last 420 pixels.
    const QImage tail = image.copy(0, std::max(0, image.height() - 420), image.width(), std::min(420, image.height()));
    const QString path = picturePath(QStringLiteral("chat_list_clipped"));
    EXPECT_TRUE(tail.save(path)) << path.toStdString();
    // Some 2500 paragraphs cannot fit in fewer than 3000 pixels, so this fails if the bubble ever
    // lays out the full text.
    EXPECT_LT(image.height(), 3000);
}

// A notice naming many people wraps within the list; one of a megabyte shows its start only.
TEST_P(MessageListGalleryTest, LongNotices) {
    QString names;
    // The separator goes before each name but the first, which leaves no comma at the end.
    for (int i = 1; i <= 40; ++i) names += (i > 1 ? QStringLiteral(", ") : QString()) + QStringLiteral("Member %1").arg(i);
    QString huge;
    while (huge.size() < (1 << 20)) huge += QStringLiteral("lorem ipsum dolor sit amet ");
    MessageListView view(test::englishI18n());
    showView(view, 1200);
    const qint64 t0 = QDateTime(QDate(2025, 6, 18), QTime(9, 30)).toMSecsSinceEpoch();
    MessageItem many = item(QStringLiteral("many"), 1, t0, false, 0, QStringLiteral("Alice invited ") + names + QStringLiteral(" to the group"));
    many.recalled = true;
    MessageItem megabyte = item(QStringLiteral("megabyte"), 2, t0 + 60'000, false, 0, huge);
    megabyte.recalled = true;
    // An ordinary message follows the two notices, so the picture shows that the list carries on
    // below the huge one.
    view.setItems({many, megabyte, item(QStringLiteral("after"), 3, t0 + 120'000, false, 0, QStringLiteral("still here"))});
    settle();
    const QWidget* content = view.widget();
    // A notice that did not wrap would make the content ask for more than the view's 720 pixels.
    // The height limit below covers the other risk, the megabyte text being laid out in full.
    EXPECT_LE(content->sizeHint().width(), 720);
    EXPECT_LT(content->sizeHint().height(), 1200);
    // Fits the view to its content but caps it at 1200 pixels, so the saved picture stays small
    // even if the layout grows.
    view.resize(720, std::min(1200, content->sizeHint().height() + 20));
    settle();
    const QString path = picturePath(QStringLiteral("chat_list_long_notices"));
    EXPECT_TRUE(view.grab().toImage().save(path)) << path.toStdString();

    // In a narrow window the notices wrap within it.
    view.resize(360, 1200);
    settle();
    // Both are checked: the minimum hint shows that the content can shrink to this width, and the
    // actual width shows that it did. If the minimum were larger, the text would run past the
    // window's edge.
    EXPECT_LE(content->minimumSizeHint().width(), 360);
    EXPECT_LE(content->width(), 360);
    // At half the width the same text needs more lines, so the height is asked for this width. Qt
    // returns -1 for a widget whose height does not depend on its width, and the full 1200 pixels
    // are used then.
    const int narrowHeight = content->heightForWidth(360);
    view.resize(360, narrowHeight > 0 ? std::min(1200, narrowHeight + 20) : 1200);
    settle();
    const QString narrow = picturePath(QStringLiteral("chat_list_long_notices_narrow"));
    EXPECT_TRUE(view.grab().toImage().save(narrow)) << narrow.toStdString();
}

// Two flags with two values each give four cases. Their order in Combine is the order in which the
// fixture reads them, dark first and right to left second, and swapping them would mislabel the
// files.
INSTANTIATE_TEST_SUITE_P(Themes, MessageListGalleryTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()));

}  // namespace
}  // namespace pellumo::desktop
