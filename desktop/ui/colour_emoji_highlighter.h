// Colour emoji in a plain-text editor: the editor's text stays plain, and its emoji runs are drawn
// in the colour emoji font, as the message bubble draws them. The text font would otherwise draw
// some emoji itself, in outline.
#pragma once

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class QTextDocument;

namespace pellumo::desktop {

class ColourEmojiHighlighter : public QSyntaxHighlighter {
  Q_OBJECT

 public:
  // Formats `document` for as long as both live; without a colour emoji font it changes nothing.
  explicit ColourEmojiHighlighter(QTextDocument* document);

  // Paragraphs longer than this stay plain: longer than any message that can be sent, and laid out
  // again on every keystroke, where a format range per emoji run of a pasted megabyte takes minutes.
  static constexpr qsizetype kLongestBlock = 8192;

 protected:
  void highlightBlock(const QString& text) override;

 private:
  QTextCharFormat emoji_;
};

}  // namespace pellumo::desktop
