// A random-access device read at offsets from where it stood, for the header walks of outside
// pictures.
#pragma once

#include <QByteArray>
#include <QtGlobal>

class QIODevice;

namespace pellumo::desktop {

// Reads at absolute offsets of a random-access device and puts its position back when done. The
// device is read a window at a time: a walk over a million tiny blocks costs a few reads, not a
// million seeks.
class PictureHeaderBytes {
 public:
  // Bytes read from the device at once.
  static constexpr qint64 kWindowBytes = 64 * 1024;

  explicit PictureHeaderBytes(QIODevice* device);
  ~PictureHeaderBytes();
  PictureHeaderBytes(const PictureHeaderBytes&) = delete;
  PictureHeaderBytes& operator=(const PictureHeaderBytes&) = delete;

  // `count` bytes at `offset` from where the device stood; shorter at the end of the data.
  [[nodiscard]] QByteArray at(qint64 offset, qint64 count);
  // Back to where the device stood, for a decoder that reads from there.
  void rewind();
  // Bytes from where the device stood to its end.
  [[nodiscard]] qint64 size() const { return end_ - start_; }

 private:
  QIODevice* device_;
  qint64 start_;
  qint64 end_;
  QByteArray window_;
  qint64 windowAt_ = 0;
  bool windowReachesEnd_ = false;
};

}  // namespace pellumo::desktop
