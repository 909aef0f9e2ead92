// A picture and the text recognised in it, side by side: one recognition per start, its progress and
// failure in a status line, copy all, and "Insert into message" while the chat allows it.
#pragma once

#include <QImage>

#include "desktop/chat/binder/ocr_window.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace pellumo::desktop {

class I18n;
class ImageCanvas;

class OcrResultWindow : public OcrWindow {
  Q_OBJECT

 public:
  OcrResultWindow(const QImage& image, const I18n& i18n, QWidget* parent = nullptr);

  void setRecognizer(Recognizer recognizer) override;
  void setCanInsert(bool allowed) override;
  void start() override;

  [[nodiscard]] QString text() const;
  [[nodiscard]] QString statusText() const;
  [[nodiscard]] bool canInsert() const { return canInsert_; }

 signals:
  void insertRequested(QString text);

 private:
  void complete(const RecognizedText& result);

  QImage image_;
  const I18n& i18n_;
  Recognizer recognizer_;
  QLabel* statusLabel_ = nullptr;
  QPlainTextEdit* textView_ = nullptr;
  QPushButton* copyButton_ = nullptr;
  QPushButton* insertButton_ = nullptr;
  ImageCanvas* canvas_ = nullptr;
  bool canInsert_ = false;
  int run_ = 0;
};

}  // namespace pellumo::desktop
