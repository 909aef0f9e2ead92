// The one link detector of the program.
#pragma once

#include <QList>
#include <QString>

namespace pellumo::desktop {

struct TextLink {
    // Position and length in the searched text, in UTF-16 code units.
    int start = 0;
    int length = 0;
    // The link text; "https://" is put in front of a "www." link.
    QString url;
};

// http, https, pellumo and www links in order of appearance, without trailing punctuation.
[[nodiscard]] QList<TextLink> findLinks(const QString& text);

}  // namespace pellumo::desktop
