// CJK punctuation in a Latin-script interface: the full-width comma, colon, enumeration comma and
// their kin (U+3000 to U+303F, U+FF01 to U+FF5E) belong to Chinese and Japanese text, not between
// an English or German name and its text.
#pragma once

#include <QStringList>

class QWidget;

namespace pellumo::desktop::test {

// Every shown text under `root` (labels, buttons, fields and their placeholders, drop-down choices,
// tabs, list rows, text boxes) holding such a character, with where it sits. `userTexts` are what
// the account's people wrote: left as they are.
[[nodiscard]] QStringList cjkPunctuationProblems(QWidget& root, const QStringList& userTexts = {});

}  // namespace pellumo::desktop::test
