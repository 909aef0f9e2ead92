#include "desktop/channels/post_reactions.h"

namespace pellumo::desktop {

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

QString reactionSummaryText(const PostReactions& reactions) {
    QStringList items;
    items.reserve(reactions.counts.size());
    for (const auto& [emoji, count] : reactions.counts) items << emoji + u' ' + QString::number(count);
    return items.join(QStringLiteral(" \u00B7 "));
}

}  // namespace pellumo::desktop
