/*
 * Reads the text held by the visible widgets under a root and reports those that contain CJK
 * punctuation or full-width forms. Each widget passes through `collect`, which picks its texts by
 * widget kind, and then `check`, which judges one text and adds to a shared problem list. The
 * texts come from widget properties and item models, not from painted pixels, so a choice in a
 * closed drop-down is read too.
 */
#include "tests/support/punctuation_check.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include <algorithm>

#include "tests/support/text_fit.h"

namespace pellumo::desktop::test {
namespace {

// The second range holds the full-width twins of ASCII "!" to "~", so full-width letters and
// digits count as well as signs.
bool isCjkPunctuation(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF01 && u <= 0xFF5E);
}

class PunctuationChecker {
 public:
  PunctuationChecker(QWidget& root, const QStringList& userTexts) : root_(root), userTexts_(userTexts) {}

  QStringList run() {
    // `findChildren` leaves out the root itself, so it is added by hand. A widget inside a hidden
    // parent is not visible either: a window that was never shown yields no problems.
    QList<QWidget*> widgets = root_.findChildren<QWidget*>();
    widgets.prepend(&root_);
    for (QWidget* widget : std::as_const(widgets)) {
      if (widget->isVisible()) collect(*widget);
    }
    return problems_;
  }

 private:
  // A user text is exempt only as a whole: with "Hi，" listed, a label "Hi，" passes but "Ann: Hi，"
  // is reported.
  void check(const QString& kind, const QString& text, const QWidget* widget) {
    // A lone sign ("＋" on a button) is a picture, not punctuation in a sentence.
    if (userTexts_.contains(text) || std::none_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); }))
      return;
    for (const QChar c : text) {
      if (!isCjkPunctuation(c)) continue;
      QString single = text;
      single.replace(u'\n', QStringLiteral("\\n"));
      // The code is padded to four hex digits in lower case: "，" reads U+ff0c.
      problems_.append(QStringLiteral("%1 \"%2\" holds CJK punctuation U+%3 at %4")
                           .arg(kind, single)
                           .arg(c.unicode(), 4, 16, QLatin1Char('0'))
                           .arg(widgetPath(widget)));
      // One problem per text is enough, so the first sign found ends the search.
      return;
    }
  }

  void collect(QWidget& widget) {
    if (auto* label = qobject_cast<QLabel*>(&widget)) {
      // Markup is turned into plain text first, so that signs inside tags or attributes are not
      // taken for shown text.
      const bool rich = label->textFormat() == Qt::RichText ||
                        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
      check(QStringLiteral("label"), rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text(),
            label);
    } else if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
      check(QStringLiteral("button"), button->text(), button);
    } else if (auto* field = qobject_cast<QLineEdit*>(&widget)) {
      check(QStringLiteral("field"), field->text(), field);
      check(QStringLiteral("placeholder"), field->placeholderText(), field);
    } else if (auto* combo = qobject_cast<QComboBox*>(&widget)) {
      for (int i = 0; i < combo->count(); ++i) check(QStringLiteral("drop-down choice"), combo->itemText(i), combo);
    } else if (auto* tabs = qobject_cast<QTabBar*>(&widget)) {
      for (int i = 0; i < tabs->count(); ++i) check(QStringLiteral("tab"), tabs->tabText(i), tabs);
    } else if (auto* edit = qobject_cast<QTextEdit*>(&widget)) {
      check(QStringLiteral("text box"), edit->toPlainText(), edit);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(&widget)) {
      check(QStringLiteral("text box"), plain->toPlainText(), plain);
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(&widget); view != nullptr && view->model() != nullptr) {
      // A drop-down's own list is read through its box.
      if (qobject_cast<QComboBox*>(view->parentWidget()) != nullptr) return;
      const QAbstractItemModel& model = *view->model();
      // Rows come from the model, so those scrolled out of view are read too, but only the first
      // column directly under the view's root index.
      for (int row = 0; row < model.rowCount(view->rootIndex()); ++row)
        check(QStringLiteral("list row"), model.index(row, 0, view->rootIndex()).data(Qt::DisplayRole).toString(), view);
    }
  }

  QWidget& root_;
  // Held by reference: the caller's list must outlive the checker.
  const QStringList& userTexts_;
  QStringList problems_;
};

}  // namespace

QStringList cjkPunctuationProblems(QWidget& root, const QStringList& userTexts) {
  return PunctuationChecker(root, userTexts).run();
}

}  // namespace pellumo::desktop::test
