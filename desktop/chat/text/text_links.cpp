#include "desktop/chat/text/text_links.h"

#include <QRegularExpression>
#include <QSet>

namespace pellumo::desktop {

namespace {

const QRegularExpression& linkPattern() {
    static const QRegularExpression re(
        QString::fromUtf8("(?:https?://|pellumo://|www\\.)[^\\s<>\"'"
                          "\xEF\xBC\x8C\xE3\x80\x82\xEF\xBC\x81\xEF\xBC\x9F\xEF\xBC\x9B\xE3\x80\x81"
                          "\xEF\xBC\x88\xEF\xBC\x89\xE3\x80\x90\xE3\x80\x91\xE3\x80\x8A\xE3\x80\x8B"
                          "\xE3\x80\x8C\xE3\x80\x8D\xE3\x80\x8E\xE3\x80\x8F"
                          "\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\x98\xE2\x80\x99]+"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QSet<QChar>& trailingCharacters() {
    static const QSet<QChar> set = [] {
        const char16_t chars[] = {u'.',    u',',    u';',    u':',    u'!',    u'?',    u'\'',
                                  u'"',    u')',    u']',    u'}',    u'>',    0xFF0C, 0x3002,
                                  0xFF01, 0xFF1F, 0xFF1B, 0xFF1A, 0x3001, 0xFF09, 0x3011,
                                  0x300B, 0x300D, 0x300F, 0x201D, 0x2019, 0x2026};
        QSet<QChar> s;
        for (char16_t c : chars) s.insert(QChar(c));
        return s;
    }();
    return set;
}

// Cuts from the end one character at a time, with the parentheses counted anew each time. For
// "c_(d))." the full stop goes, then one parenthesis (1 opening, 2 closing), and "c_(d)" stays
// since the counts are equal.
QString trimmedLink(QString text) {
    while (!text.isEmpty() && trailingCharacters().contains(text.back())) {
        // A closing parenthesis that balances one inside the link belongs to it.
        if (text.back() == u')' && text.count(u'(') >= text.count(u')')) break;
        text.chop(1);
    }
    return text;
}

}  // namespace

QList<TextLink> findLinks(const QString& text) {
    QList<TextLink> links;
    auto it = linkPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString link = trimmedLink(match.captured(0));
        const bool www = link.startsWith(QStringLiteral("www."), Qt::CaseInsensitive);
        QString host;
        const qsizetype scheme = link.indexOf(QStringLiteral("://"));
        if (scheme >= 0)
            host = link.mid(scheme + 3);
        else if (www)
            host = link.mid(4);
        else
            continue;
        if (host.isEmpty()) continue;
        // Trimming cuts only the end, so the match's start still holds, but the length must be the
        // trimmed one.
        links.append({int(match.capturedStart(0)), int(link.size()), www ? QStringLiteral("https://") + link : link});
    }
    return links;
}

}  // namespace pellumo::desktop
