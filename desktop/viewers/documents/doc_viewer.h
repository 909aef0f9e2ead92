// The window that shows one PDF: a dark bar (title, page, zoom, forward, save as, open with another
// app) over either a message page (preparing, errors, retry) or the pages themselves. A file is
// opened on a worker while the window shows it as preparing.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace pellumo::desktop {

class I18n;
class PdfDocument;
class PdfDocumentLoader;
class PdfPagesView;

class DocViewer : public QWidget {
  Q_OBJECT

 public:
  explicit DocViewer(const I18n& i18n, QWidget* parent = nullptr);
  ~DocViewer() override;

  void setTitle(const QString& title);
  void setForwardVisible(bool visible);
  void showPreparing();
  void showMessage(const QString& text, bool retry);
  // -1 is a network failure; 1003 and -1 offer retry.
  void showError(int code);
  // Shows the window preparing while a worker opens the file, then its pages, or the "can't
  // preview" message when it does not open as a PDF. Any other state shown calls the open off.
  void openFile(const QString& path);
  // A file is being opened.
  [[nodiscard]] bool isLoading() const;
  void showToast(const QString& text);
  // Replaces how long a toast stays; one showing stays this long from now. For tests, which hold a
  // toast past any load or end it at once.
  void setToastMs(int ms);

  [[nodiscard]] QString messageText() const;
  [[nodiscard]] bool isRetryVisible() const;
  [[nodiscard]] bool isOpenExternalVisible() const;
  [[nodiscard]] QString pageText() const;
  [[nodiscard]] QString zoomText() const;
  [[nodiscard]] int pageCount() const;
  [[nodiscard]] bool isForwardVisible() const;
  [[nodiscard]] QString toastText() const;
  [[nodiscard]] bool isShowingPages() const;
  [[nodiscard]] PdfPagesView* pagesView() const { return view_; }
  [[nodiscard]] QString titleText() const;

  // Which document is shown; written and compared by the opener only.
  QString documentKey;

 signals:
  void openExternallyRequested();
  void retryRequested();
  void saveAsRequested();
  void forwardRequested();
  // The file of openFile is shown, or the "can't preview" message is.
  void fileOpened(bool shown);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The toast in the middle of the window, as it is now.
  void placeToast();
  QPushButton* barButton(const QString& text, const QString& tipKey, const QString& name);
  void updateBar();
  void showOpened(int code);
  void dropDocument();

  const I18n& i18n_;
  PdfDocumentLoader* loader_ = nullptr;
  // Null while nothing is shown.
  std::unique_ptr<PdfDocument> document_;
  QWidget* bar_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* page_ = nullptr;
  QLabel* zoom_ = nullptr;
  QPushButton* zoomOut_ = nullptr;
  QPushButton* zoomIn_ = nullptr;
  QPushButton* fit_ = nullptr;
  QPushButton* forward_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* retry_ = nullptr;
  QPushButton* openExternal_ = nullptr;
  PdfPagesView* view_ = nullptr;
  QLabel* toast_ = nullptr;
  QTimer* toastTimer_ = nullptr;
};

}  // namespace pellumo::desktop
