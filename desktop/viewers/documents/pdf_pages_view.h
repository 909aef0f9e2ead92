// All pages of a PDF one below the other, rendered at the screen's density as they come into view,
// zoomable from 25 % to 400 % with a fit-to-width mode that is on by default.
// The layout holds no rectangle per page: every page lies at the document's estimated size but for
// the few measured otherwise, kept with the running sum of their differences, so a page's place is
// a binary search and a layout or zoom costs nothing per page. Pages are measured as they come
// into view; the ones below them move, the ones in view stay where they are.
#pragma once

#include <QAbstractScrollArea>
#include <QCache>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <vector>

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
  // The page whose top is the last at or above y (content coordinates); -1 without pages.
  [[nodiscard]] int pageAt(int y) const;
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
  // A page laid out at another size than the estimate.
  struct OffPage {
    int index = 0;
    int width = 0;
    int height = 0;
  };

  [[nodiscard]] bool hasPages() const;
  [[nodiscard]] int pageCount() const;
  [[nodiscard]] double fitZoom() const;
  [[nodiscard]] double defaultZoom() const;
  void relayout();
  // Sets the zoom and lays out anew, the document's point at the viewport's middle kept there.
  void zoomKeepingCentre(double zoom);
  // Measures the pages in view; true when the layout changed.
  bool measureVisiblePages();
  void updateCurrentPage();
  // Position of the first off-estimate page at or after index.
  [[nodiscard]] size_t offPosition(int index) const;
  [[nodiscard]] qint64 pageTop(int index) const;
  [[nodiscard]] int pageHeight(int index) const;
  [[nodiscard]] int pageWidth(int index) const;

  PdfDocument* document_ = nullptr;
  double zoom_ = 1.0;
  bool fitWidth_ = true;
  int estimatedWidth_ = 0;
  int estimatedHeight_ = 0;
  std::vector<OffPage> offPages_;
  // The height the pages before off page k add beyond the estimate; one more entry than offPages_.
  std::vector<qint64> extraBefore_{0};
  int contentWidth_ = 0;
  int contentHeight_ = 0;
  QCache<QString, QImage> imageCache_;
  // A page too costly for the cache still paints; it stays here so repaints do not render it again.
  QString oversizeKey_;
  QImage oversizeImage_;
  int currentPage_ = -1;
};

}  // namespace pellumo::desktop
