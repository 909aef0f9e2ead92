// Confirms the files (and a pasted picture) about to be sent to a conversation.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <QStringList>

class QListWidget;

namespace pellumo::desktop {

class I18n;

// The centred 48-logical-pixel square of `image`, covering it; null for a null image.
[[nodiscard]] QPixmap squareThumbnail(const QImage& image, double dpr);

class SendFilesDialog : public QDialog {
  Q_OBJECT
 public:
  SendFilesDialog(const QString& conversationTitle, const QStringList& paths, const QImage& pasted, const I18n& i18n,
                  QWidget* parent = nullptr);

  [[nodiscard]] QListWidget* fileList() const { return list_; }

 private:
  QListWidget* list_ = nullptr;
};

}  // namespace pellumo::desktop
