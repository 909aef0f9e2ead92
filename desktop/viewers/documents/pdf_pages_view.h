// All pages of a PDF one below the other, rendered at the screen's density as they come into view,
// zoomable from 25 % to 400 % with a fit-to-width mode that is on by default.
#pragma once

#include <QAbstractScrollArea>
#include <QCache>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

namespace pellumo::desktop {

class PdfDocument;

class PdfPagesView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr double kMinZoom = 0.25;
  static constexpr double kMaxZoom = 4.0;
  static constexpr double kMaxFitZoom = 1.5;
  static constexpr int kMargin = 12;
  static constexpr int kCacheKiB = 163840;

  explicit PdfPagesView(QWidget* parent = nullptr);

  // Not owned; set null before the document is closed or deleted.
  void setDocument(PdfDocument* document);
  void setZoom(double zoom);
  [[nodiscard]] double zoom() const { return zoom_; }
  [[nodiscard]] bool isFitToWidth() const { return fitWidth_; }
  void fitToWidth();
  void scrollToPage(int index);
  void goToPage(int index);
  [[nodiscard]] int currentPage() const;
  [[nodiscard]] QRect pageRect(int index) const;
  [[nodiscard]] double pixelsPerPoint() const { return zoom_ * 96.0 / 72.0; }
  [[nodiscard]] int contentWidth() const { return contentWidth_; }
  [[nodiscard]] int contentHeight() const { return contentHeight_; }
  // The page image at that pixel width, from the cache or rendered now; null when it cannot render.
  [[nodiscard]] QImage pageImage(int index, int pixelWidth);
  [[nodiscard]] int cachedPages() const { return static_cast<int>(imageCache_.size()); }

 signals:
  void zoomChanged(double zoom);
  void currentPageChanged(int index);

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  [[nodiscard]] bool hasPages() const;
  [[nodiscard]] double fitZoom() const;
  [[nodiscard]] double defaultZoom() const;
  void relayout();
  void updateCurrentPage();

  PdfDocument* document_ = nullptr;
  double zoom_ = 1.0;
  bool fitWidth_ = true;
  QList<QRect> pageRects_;
  int contentWidth_ = 0;
  int contentHeight_ = 0;
  QCache<QString, QImage> imageCache_;
  // A page too costly for the cache still paints; it stays here so repaints do not render it again.
  QString oversizeKey_;
  QImage oversizeImage_;
  int currentPage_ = -1;
};

}  // namespace pellumo::desktop
