// Rows that read in their page's direction. Qt mirrors a row's layout in a right-to-left page, but
// not the margins it was given, nor the side a label puts text of the other direction on, nor what
// a widget paints itself; so what is drawn is measured, in either direction:
// - the avatar or icon that leads a row sits on the row's leading side of its text (on the right in
//   a right-to-left page), the text's ink beside it, and the row's wider margin on that side;
// - a chevron or a back arrow points the way its page reads, a bubble's tail away from its bubble;
// - a button's text stays beside its icon.
#pragma once

#include <QStringList>

class QWidget;

namespace pellumo::desktop::test {

// One line per problem under `root` (the root included), with where it sits. A drawn arrow whose
// direction cannot be read from its picture is a problem too: nothing passes unmeasured.
[[nodiscard]] QStringList rowOrderProblems(QWidget& root);

}  // namespace pellumo::desktop::test
