// Forms that stay readable in a narrow window: their labels wrap, and below a width every label
// stands above its field instead of beside it.
#pragma once

class QFormLayout;
class QWidget;

namespace pellumo::desktop {

// Whenever `host` is narrower than `narrowWidth` (or the scroll area it stands in shows less of
// it), every label of the form (its rows exist by now) stands above its field; wider, the form
// keeps the wrap policy it had and its labels wrap.
void wrapFormWhenNarrow(QFormLayout* form, QWidget* host, int narrowWidth);

}  // namespace pellumo::desktop
