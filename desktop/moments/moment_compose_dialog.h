// Writing a new moment: a text, up to nine images or one video, and who may see it. It sends
// nothing itself: its owner uploads and posts after postRequested and reports back.
#pragma once

#include <QDialog>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace pellumo::desktop {

class I18n;

class MomentComposeDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxImages = 9;
  static constexpr int kMaxTextPoints = 2000;

  MomentComposeDialog(const I18n& i18n, QWidget* parent = nullptr);

  // The chosen user ids for visibility 2 or 3; empty when nobody was chosen or it was cancelled.
  std::function<QStringList(int visibility)> audiencePicker;
  // Picks media files instead of the file dialog (an empty list when cancelled).
  std::function<QStringList()> mediaPicker;

  [[nodiscard]] static bool isVideoPath(const QString& path);

  void showProgress(const QString& text);
  void showError(const QString& text);
  void setText(const QString& text);
  [[nodiscard]] int visibility() const;
  [[nodiscard]] QString statusText() const;
  [[nodiscard]] const QStringList& mediaPaths() const { return mediaPaths_; }
  [[nodiscard]] const QStringList& audience() const { return audience_; }
  [[nodiscard]] bool isPosting() const { return posting_; }
  [[nodiscard]] bool postEnabled() const;
  [[nodiscard]] QString mediaLineText() const;
  [[nodiscard]] QString audienceLineText() const;

  void chooseMedia();
  void addMedia(const QStringList& paths);
  void applyVisibility(int value);
  void submit();

  // File ids of media uploaded for this dialog, kept per path so that a retry with the same media
  // reuses them; the owner fills and reads it.
  QHash<QString, QString> uploadedFileIds;

 signals:
  void postRequested(const QString& text, const QStringList& imagePaths, int visibility, const QStringList& audience,
                     bool video);

 private:
  void refreshState();

  const I18n& i18n_;
  QStringList mediaPaths_;
  bool posting_ = false;
  bool video_ = false;
  QStringList audience_;
  int lastVisibilityIndex_ = 0;
  QPlainTextEdit* textBox_ = nullptr;
  QLabel* mediaLine_ = nullptr;
  QComboBox* visibilityBox_ = nullptr;
  QLabel* audienceLine_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* postButton_ = nullptr;
};

}  // namespace pellumo::desktop
