// A row is styled once, when it is first shown; what its fill measures (icon sizes, where the time
// goes) must still use the styled fonts, as a refill of the shown row does.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>

#include <QBoxLayout>
#include <QLabel>

#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/list/row_layout.h"
#include "desktop/chat/text/message_text_label.h"
#include "desktop/ui/languages.h"
#include "tests/desktop/chat/list/list_test_support.h"
#include "tests/support/english_texts.h"
#include "tests/support/gallery_theme.h"
#include "tests/support/text_fit.h"

namespace pellumo::desktop {
namespace {

using test::item;

struct RowLook {
    int textPixelSize = 0;
    QString cardIconKey;
    bool timeInline = false;
    QSize textSize;

    bool operator==(const RowLook& o) const {
        return textPixelSize == o.textPixelSize && cardIconKey == o.cardIconKey && timeInline == o.timeInline &&
               textSize == o.textSize;
    }
};

std::ostream& operator<<(std::ostream& out, const RowLook& look) {
    return out << "font " << look.textPixelSize << "px, icon '" << look.cardIconKey.toStdString() << "', time "
               << (look.timeInline ? "inline" : "below") << ", text " << look.textSize.width() << "x"
               << look.textSize.height();
}

class MessageRowBuildTest : public test::ShownListTest {
protected:
    RowLook lookOf(const QString& key) const {
        RowLook look;
        QWidget* row = view->rowOfKey(key);
        if (!row) return look;
        if (auto* text = row->findChild<MessageTextLabel*>(QStringLiteral("msgText"))) {
            look.textPixelSize = text->font().pixelSize();
            look.textSize = text->size();
        }
        if (auto* icon = row->findChild<QLabel*>(QStringLiteral("msgCardIcon"))) look.cardIconKey = icon->property("cardIconKey").toString();
        auto* box = row->findChild<QWidget*>(QStringLiteral("msgTimeBox"));
        auto* titleLine = row->findChild<QBoxLayout*>(QStringLiteral("msgTitleLine"));
        look.timeInline = box && titleLine && titleLine->indexOf(box) >= 0;
        return look;
    }
};

TEST_F(MessageRowBuildTest, AFreshRowIsFilledAsARefillOfTheShownRowIs) {
    const test::ThemeScope theme(false);
    settle();
    MessageItems items;
    items << item(QStringLiteral("text"), 1, test::kListBase, false, MessageItem::KindText, QStringLiteral("Lunch at noon?"));
    items << item(QStringLiteral("mine"), 2, test::kListBase + 1000, true, MessageItem::KindText,
                  QStringLiteral("Sure, see you then at the usual place by the river"));
    MessageItem voice = item(QStringLiteral("voice"), 3, test::kListBase + 2000, false, MessageItem::KindVoice, QStringLiteral("0:12"));
    voice.displaySize = QSize(116, 0);
    items << voice;
    MessageItem call = item(QStringLiteral("call"), 4, test::kListBase + 3000, true, MessageItem::KindCall, QStringLiteral("Missed call"));
    call.missedCall = true;
    items << call;
    MessageItem place = item(QStringLiteral("place"), 5, test::kListBase + 4000, false, MessageItem::KindLocation,
                             QStringLiteral("Central Station"));
    place.detail = QStringLiteral("1 Station Square");
    items << place;
    view->setItems(items);
    settle();

    for (const MessageItem& it : items) {
        SCOPED_TRACE(it.key.toStdString());
        const RowLook built = lookOf(it.key);
        ASSERT_GT(built.textPixelSize, 0);
        ASSERT_TRUE(view->updateItem(it));
        settle();
        EXPECT_EQ(built, lookOf(it.key));
    }
    EXPECT_FALSE(lookOf(QStringLiteral("voice")).cardIconKey.isEmpty());
    EXPECT_TRUE(lookOf(QStringLiteral("text")).timeInline);
}

// Parts that most rows never show (sender name, state mark, ticks, meta line) are made when a row
// first shows them: a row that gains one on an update looks exactly as a row built with it.
TEST_F(MessageRowBuildTest, PartsMadeOnAnUpdateLookAsPartsMadeWithTheRow) {
    const test::ThemeScope theme(false);
    settle();
    struct Case {
        const char* name;
        MessageItem first;
        MessageItem then;
    };
    std::vector<Case> cases;
    // Two lines put the time under the meta line.
    const QString text = QStringLiteral("Lunch at noon?\nBy the river");
    auto textItem = [&](bool mine) { return item(QStringLiteral("k"), 7, test::kListBase, mine, MessageItem::KindText, text); };
    {
        Case c{"edited", textItem(false), textItem(false)};
        c.then.edited = true;
        cases.push_back(c);
    }
    {
        Case c{"uploading", textItem(false), textItem(false)};
        c.then.uploadPercent = 40;
        c.then.edited = true;
        cases.push_back(c);
    }
    {
        Case c{"sent", textItem(true), textItem(true)};
        c.first.state = MessageItem::StateSending;
        c.then.state = MessageItem::StateRead;
        cases.push_back(c);
    }
    {
        Case c{"failed", textItem(true), textItem(true)};
        c.first.state = MessageItem::StateDelivered;
        c.then.state = MessageItem::StateFailed;
        cases.push_back(c);
    }
    {
        Case c{"named", textItem(false), textItem(false)};
        c.then.senderName = QStringLiteral("Alice Example");
        cases.push_back(c);
    }
    {
        Case c{"downloading", textItem(false), textItem(false)};
        c.first.kind = c.then.kind = MessageItem::KindFile;
        c.first.text = c.then.text = QStringLiteral("report.pdf");
        c.first.detail = c.then.detail = QStringLiteral("1.2 MB");
        c.then.downloadText = QStringLiteral("Downloading 40%");
        cases.push_back(c);
    }
    MessageListView fresh(test::englishI18n());
    fresh.setClock([] { return test::kListBase + 3'600'000; });
    fresh.resize(view->size());
    fresh.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->setItems({c.first});
        settle();
        QWidget* built = view->rowOfKey(c.first.key);
        ASSERT_NE(built, nullptr);
        if (c.first.kind == MessageItem::KindText && !c.first.mine) {
            for (const char* part : {"msgMeta", "msgSender", "msgTimeMark", "msgState"})
                EXPECT_EQ(built->findChild<QWidget*>(QLatin1String(part)), nullptr) << part;
        }
        ASSERT_TRUE(view->updateItem(c.then));
        fresh.setItems({c.then});
        settle();
        QWidget* updated = view->rowOfKey(c.then.key);
        QWidget* made = fresh.rowOfKey(c.then.key);
        ASSERT_NE(updated, nullptr);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(updated->geometry(), made->geometry());
        EXPECT_EQ(updated->grab().toImage(), made->grab().toImage());
    }
}

// Text rows keep the sizes their label measured; resized to another width and back, each row and
// its text sit exactly where they do in a list built at that width.
TEST_F(MessageRowBuildTest, RowsResizedBetweenTwoWidthsMatchRowsBuiltThere) {
    const test::ThemeScope theme(false);
    settle();
    const QString words = QStringLiteral("the quick brown fox jumps over a lazy dog while we plan lunch ");
    const QString texts[] = {
        QStringLiteral("Lunch at noon?"),
        words.repeated(4),
        words + QStringLiteral("\nshort\n\n") + words.repeated(2),
        QStringLiteral("\U0001F600 ") + words.repeated(2),
        QString(70, QChar(0x4E2D)) + QStringLiteral(" mixed"),
        QString(90, u'w') + QStringLiteral(" after a long run"),
    };
    MessageItems items;
    for (int i = 0; i < int(std::size(texts)); ++i)
        items << item(QStringLiteral("t%1").arg(i), quint64(i + 1), test::kListBase + i * 1000, i % 2 == 0,
                      MessageItem::KindText, texts[i]);
    auto placeOf = [](QWidget* row) {
        auto* text = row ? row->findChild<MessageTextLabel*>(QStringLiteral("msgText")) : nullptr;
        return std::pair(row ? row->size() : QSize(), text ? QRect(text->mapTo(row, QPoint()), text->size()) : QRect());
    };
    view->resize(720, 1600);
    view->setItems(items);
    settle();
    for (const int width : {420, 720, 420}) {
        view->resize(width, 1600);
        settle();
        MessageListView fresh(test::englishI18n());
        fresh.setClock([] { return test::kListBase + 3'600'000; });
        fresh.resize(width, 1600);
        fresh.show();
        fresh.setItems(items);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        for (const MessageItem& it : items) {
            SCOPED_TRACE(it.key.toStdString() + " at " + std::to_string(width));
            QWidget* resized = view->rowOfKey(it.key);
            QWidget* built = fresh.rowOfKey(it.key);
            ASSERT_NE(resized, nullptr);
            ASSERT_NE(built, nullptr);
            EXPECT_EQ(placeOf(resized), placeOf(built));
            EXPECT_GT(placeOf(built).second.height(), 0);
        }
    }
}

// A card's content minimum within the row's room, set on a narrow list: the bubble may grow past 70 %
// of the list to hold it, never shrink under it (its status line would be cut).
TEST(BubbleWidth, ACardsMinimumIsNeverAboveItsMaximum) {
    for (const int viewport : {200, 260, 300, 353, 400, 600}) {
        SCOPED_TRACE(viewport);
        QWidget bubble;
        bubble.setProperty("contentMinWidth", 247);
        setBubbleWidth(&bubble, MessageItem::KindCoin, viewport);
        EXPECT_LE(bubble.minimumWidth(), bubble.maximumWidth());
        EXPECT_EQ(bubble.minimumWidth(), std::min(viewport, 247));
    }
}

// Transfer and red-packet cards in every state and language, at the list widths of the window's
// minimum size and up, with and without the scroll bar. A card's state comes from the service while
// the card shows: the row takes its new status line before anything paints it, not a few posted
// layout requests later (a paint in between showed "En attente du destinataire" cut by 3 px).
TEST_F(MessageRowBuildTest, ACoinCardsTextsShowWholeInEveryStateLanguageAndWidth) {
    const test::ThemeScope theme(false);
    struct State {
        const char* name;
        bool redPacket;
        bool mine;
        const char* status;
        bool done;
    };
    const State states[] = {
        {"waiting for the recipient", false, true, "coin.status_wait_peer", false},
        {"waiting to be accepted", false, false, "coin.status_pending", false},
        {"accepted", false, false, "coin.status_accepted", true},
        {"sent back", false, false, "coin.status_refunded", true},
        {"own transfer accepted", false, true, "coin.status_accepted", true},
        {"open", true, false, "coin.card_red_packet", false},
        {"claimed", true, false, "coin.claimed_amount", true},
        {"all gone", true, false, "coin.status_finished", true},
        {"expired", true, false, "coin.status_expired", true},
        {"own packet all gone", true, true, "coin.status_finished", true},
    };
    for (const QString& language : supportedLanguages()) {
        const I18n& texts = test::translationTables(language.toLatin1().constData());
        // The sweep's amounts: a card's status line is then wider than its title.
        const auto tr = [&texts](const char* key) {
            return texts.tr(QLatin1String(key), {{QStringLiteral("amount"), QStringLiteral("2,500")}});
        };
        view->setLayoutDirection(language == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
        MessageItems before;
        MessageItems after;
        for (const State& state : states) {
            MessageItem card = item(QString::fromLatin1(state.name), quint64(before.size() + 1), test::kListBase + before.size() * 1000,
                                    state.mine, MessageItem::KindCoin,
                                    state.redPacket ? tr("coin.greeting_default") : tr("coin.amount_with_unit"));
            card.redPacket = state.redPacket;
            card.detail = tr(state.redPacket ? "coin.card_red_packet" : "coin.card_transfer");
            before << card;
            card.detail = tr(state.status);
            card.coinDone = state.done;
            after << card;
        }
        // The minimum window's list is 360 wide; a longer list has a scroll bar. Every row shows whole.
        for (const auto& [width, bar] : {std::pair(360, true), std::pair(360, false), std::pair(480, true), std::pair(700, false)}) {
            view->setVerticalScrollBarPolicy(bar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
            view->resize(width, 1400);
            view->setItems(before);
            settle();
            for (const MessageItem& card : after) ASSERT_TRUE(view->updateItem(card));
            for (const bool settled : {false, true}) {
                if (settled) settle();
                for (const MessageItem& card : after) {
                    SCOPED_TRACE(language.toStdString() + " " + card.key.toStdString() + " in a list of " +
                                 std::to_string(width) + (bar ? " with" : " without") + " its scroll bar" + (settled ? "" : ", at once"));
                    QWidget* row = view->rowOfKey(card.key);
                    ASSERT_NE(row, nullptr);
                    auto* info = row->findChild<QLabel*>(QStringLiteral("msgFileInfo"));
                    ASSERT_NE(info, nullptr);
                    EXPECT_EQ(info->text(), card.detail);
                    EXPECT_EQ(test::unfitTexts(*row).join(u'\n').toStdString(), "");
                    EXPECT_LE(row->width(), view->viewport()->width());
                }
            }
        }
    }
}

}  // namespace
}  // namespace pellumo::desktop
