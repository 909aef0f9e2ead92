// What the chat binder reaches of the text-recognition result window. The window itself belongs to
// the viewers' area; the binder only gives it a recogniser and, while the chat that opened the
// viewer still shows that conversation, a way to put the text into its composer.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

#include "desktop/chat/media/text_recognition.h"

namespace pellumo::desktop {

class OcrWindow : public QWidget {
 public:
  explicit OcrWindow(QWidget* parent = nullptr) : QWidget(parent, Qt::Window) {}

  // Replaces the window's own recogniser.
  virtual void setRecognizer(Recognizer recognizer) = 0;
  // Whether the "Insert into message" action is offered.
  virtual void setCanInsert(bool on) = 0;
  // Starts recognising; the result arrives through the recogniser's completion.
  virtual void start() = 0;

  // Called when the user puts the recognised text into the chat's composer; set by the binder.
  std::function<void(const QString& text)> insertHandler;
};

}  // namespace pellumo::desktop
