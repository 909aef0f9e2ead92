/*
 * Loads the reaction counts of channel posts and sets or removes the user's own reaction. Loading
 * asks for many posts in one request and sorts and trims each post's counts while parsing, so
 * reactionSummaryText can print them in stored order. Setting checks the emoji against
 * allowedReactionEmoji, whose order also settles ties between equal counts. Replies reach the
 * callback only while the context object lives; empty requests and refusals are answered before
 * anything is sent.
 */
#include "desktop/channels/post_reactions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <utility>

#include "desktop/channels/channel_path.h"
#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"

namespace pellumo::desktop {
namespace {

// The most posts one load asks about.
constexpr qsizetype kMostPosts = 100;
// Far more than the emoji a post may be given; unlisted ones the service counts stay within it.
constexpr qsizetype kMostShownReactions = 24;
// Given locally, with no request made.
constexpr int kRefused = 1001;
// Reported when the request succeeded but its data has no "posts" array.
constexpr int kUnusable = 1003;

QString reactionsPath(const QString& channelId, quint64 seq) {
    return channelPath(channelId) + QStringLiteral("/posts/") + QString::number(seq) + QStringLiteral("/reactions");
}

// Largest count first; equal counts by position in the allowed list, unlisted emoji (-1) first.
void orderCounts(QList<QPair<QString, int>>& counts) {
    // With heart 5, fire 5 and thumbs up 2 the order is heart, fire, thumbs up: the heart stands
    // before fire in the allowed list, and that list matters only between equal counts.
    const QStringList& allowed = allowedReactionEmoji();
    std::sort(counts.begin(), counts.end(), [&allowed](const QPair<QString, int>& a, const QPair<QString, int>& b) {
        if (a.second != b.second) return a.second > b.second;
        return allowed.indexOf(a.first) < allowed.indexOf(b.first);
    });
}

// Only the posts asked for are kept (a later entry of a post replacing an earlier one), each with
// its kMostShownReactions largest counts: an answer naming more holds nothing more.
PostReactionTable parsePostReactions(const QByteArray& data, const QSet<quint64>& asked, bool* ok) {
    *ok = false;
    PostReactionTable table;
    const QJsonValue posts = QJsonDocument::fromJson(data).object().value(QLatin1String("posts"));
    // Leaves `ok` false, which tells a malformed answer from a valid one with no posts in it.
    if (!posts.isArray()) return table;
    const QJsonArray elements = posts.toArray();
    for (qsizetype i = 0; i < elements.size(); ++i) {
        const QJsonObject post = elements.at(i).toObject();
        // Unlike jsonInt64 for comments, this takes numbers only: a seq sent as a string reads as
        // 0 and the entry is skipped.
        const qint64 seq = post.value(QLatin1String("seq")).toInteger(0);
        // The sign has to be tested before the cast, which would make a negative number a large
        // valid-looking one.
        if (seq <= 0 || !asked.contains(static_cast<quint64>(seq))) continue;
        PostReactions reactions;
        reactions.mine = post.value(QLatin1String("mine")).toString();
        const QJsonObject counts = post.value(QLatin1String("counts")).toObject();
        for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
            const int count = it.value().toInt(0);
            // Zero, negative and non-integer counts are left out, so each stored reaction has been
            // given at least once.
            if (count > 0) reactions.counts.append({it.key(), count});
        }
        orderCounts(reactions.counts);
        // Sorting comes first, so the cut removes the smallest counts: of 30 different emoji the
        // 24 largest stay. The size test is needed because resize would otherwise pad a shorter
        // list with empty entries.
        if (reactions.counts.size() > kMostShownReactions) reactions.counts.resize(kMostShownReactions);
        table.insert(static_cast<quint64>(seq), reactions);
    }
    *ok = true;
    return table;
}

}  // namespace

// The order is part of the behaviour, since orderCounts uses the positions to break ties. Matching
// is by exact string, so a heart without its variation selector is not in the list. The list is
// built once, on first use.
const QStringList& allowedReactionEmoji() {
    static const QStringList list = [] {
        const char* const utf8[] = {
            "\xF0\x9F\x91\x8D",  // thumbs up
            "\xF0\x9F\x91\x8E",  // thumbs down
            "\xE2\x9D\xA4\xEF\xB8\x8F",  // red heart with VS-16
            "\xF0\x9F\x94\xA5",  // fire
            "\xF0\x9F\x8E\x89",  // party popper
            "\xF0\x9F\x98\x82",  // tears of joy
            "\xF0\x9F\x98\xAE",  // open mouth
            "\xF0\x9F\x98\xA2",  // crying
            "\xF0\x9F\x99\x8F",  // folded hands
            "\xF0\x9F\x91\x8F",  // clapping hands
            "\xF0\x9F\xA4\x94",  // thinking
            "\xF0\x9F\x92\xAF",  // hundred points
        };
        QStringList out;
        for (const char* e : utf8) out << QString::fromUtf8(e);
        return out;
    }();
    return list;
}

// Thumbs up 3 and fire 1 read "👍 3 · 🔥 1"; no reactions give an empty string.
QString reactionSummaryText(const PostReactions& reactions) {
    QStringList items;
    items.reserve(reactions.counts.size());
    for (const auto& [emoji, count] : reactions.counts) items << emoji + u' ' + QString::number(count);
    return items.join(QStringLiteral(" \u00B7 "));
}

void loadPostReactions(ApiClient& api, const QString& channelId, const QList<quint64>& seqs, QObject* context,
                       std::function<void(int code, const PostReactionTable& table)> done) {
    QStringList asked;
    QSet<quint64> askedSeqs;
    // Takes the last 100 entries: with 130 the loop starts at index 30. Zeros are dropped and not
    // made up for by earlier posts.
    for (qsizetype i = std::max<qsizetype>(0, seqs.size() - kMostPosts); i < seqs.size(); ++i) {
        if (seqs[i] == 0) continue;
        askedSeqs.insert(seqs[i]);
        asked.append(QString::number(seqs[i]));
    }
    // With no post to ask about, the answer is success with an empty table, given inside this
    // call.
    if (asked.isEmpty()) {
        if (done) done(0, {});
        return;
    }
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    // A table of any length is read where the answer is decoded, off the GUI thread when it is large.
    using Read = std::pair<PostReactionTable, bool>;
    api.requestRead<Read>(
        "GET", channelPath(channelId) + QStringLiteral("/reactions?seqs=") + asked.join(u','), QByteArray(), {},
        [askedSeqs](const ApiResult& result) {
            // The callback sees only what this lambda returns, so the flag travels in the pair
            // beside the table.
            bool ok = false;
            PostReactionTable table = parsePostReactions(result.data, askedSeqs, &ok);
            return Read{std::move(table), ok};
        },
        [guard, hasContext, done = std::move(done)](const ApiResult& result, const Read& read) {
            if (!hasContext || !guard || !done) return;
            const int code = result.resultCode();
            if (code != 0) {
                done(code, {});
                return;
            }
            // When the flag is false the table handed over is empty.
            done(read.second ? 0 : kUnusable, read.first);
        });
}

void setPostReaction(ApiClient& api, const QString& channelId, quint64 seq, const QString& emoji, QObject* context,
                     std::function<void(int code)> done) {
    // An empty emoji is valid and means removing the reaction; any other has to be in the allowed
    // list.
    if (seq == 0 || (!emoji.isEmpty() && !allowedReactionEmoji().contains(emoji))) {
        if (done) done(kRefused);
        return;
    }
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    // The one handler is moved into whichever request is sent, which is why the DELETE branch has
    // to return before the POST.
    auto reply = [guard, hasContext, done = std::move(done)](const ApiResult& result) {
        if (!hasContext || !guard || !done) return;
        done(result.resultCode());
    };
    // Removal names only the post and carries no body; the emoji to take away is not sent.
    if (emoji.isEmpty()) {
        api.request("DELETE", reactionsPath(channelId, seq), QByteArray(), std::move(reply));
        return;
    }
    const QJsonObject body{{QStringLiteral("emoji"), emoji}};
    api.request("POST", reactionsPath(channelId, seq), QJsonDocument(body).toJson(QJsonDocument::Compact),
                std::move(reply));
}

}  // namespace pellumo::desktop
