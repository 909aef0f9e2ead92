// The band at the top of a moments page: the owner's cover picture (or a blue gradient), the avatar
// in a white-rimmed box on the band's lower edge and the shadowed name; a click on the band offers
// to change the cover while that is allowed.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace pellumo::desktop {

class I18n;

struct MomentCoverInfo {
  QString coverPath;  // a local image file; empty while there is none
  QString name;
  QString userId;
  bool operator==(const MomentCoverInfo&) const = default;
};

class MomentCover : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 224;
  static constexpr int kBandHeight = 200;
  static constexpr int kBoxSide = 64;

  MomentCover(const I18n& i18n, QWidget* parent = nullptr);

  void setInfo(const MomentCoverInfo& info);
  [[nodiscard]] const MomentCoverInfo& info() const { return info_; }
  [[nodiscard]] const QString& loadedPath() const { return loadedPath_; }
  [[nodiscard]] bool hasImage() const { return !image_.isNull(); }
  // Where the avatar box and the name sit, for the current size and direction.
  [[nodiscard]] QRect boxRect() const;
  [[nodiscard]] QRect nameRect() const;

  // Runs the menu at a point; tests replace it (true when the entry was chosen).
  std::function<bool(const QPoint& globalPos)> menuHook;

  bool changeable = true;

 signals:
  void changeRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  const I18n& i18n_;
  MomentCoverInfo info_;
  QString loadedPath_;
  // The cover asked for: being decoded or shown.
  QString wantedPath_;
  QImage image_;
};

}  // namespace pellumo::desktop
