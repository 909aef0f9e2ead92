/*
 * Serves small reads at scattered offsets from one buffered window of the device, and moves the
 * window when a read falls outside it.
 */
#include "desktop/ui/picture_header_bytes.h"

#include <QIODevice>

#include <algorithm>

namespace pellumo::desktop {

PictureHeaderBytes::PictureHeaderBytes(QIODevice* device)
    : device_(device), start_(device->pos()), end_(device->size()) {}

PictureHeaderBytes::~PictureHeaderBytes() { (void)device_->seek(start_); }

QByteArray PictureHeaderBytes::at(qint64 offset, qint64 count) {
  if (offset < 0 || count <= 0) return {};
  // A window that reaches the end answers any later offset too, with fewer bytes or none, instead
  // of reading again.
  const bool inWindow =
      offset >= windowAt_ && (offset + count <= windowAt_ + window_.size() || windowReachesEnd_);
  if (!inWindow) {
    window_.clear();
    windowAt_ = offset;
    // Set before the seek, so that after a failed one further offsets come back empty without
    // another try.
    windowReachesEnd_ = true;
    if (!device_->seek(start_ + offset)) return {};
    // No more than the device holds, so that a small picture costs a small read.
    const qint64 wanted = std::max(count, std::min(kWindowBytes, end_ - start_ - offset));
    window_ = device_->read(wanted);
    windowReachesEnd_ = window_.size() < wanted || start_ + offset + window_.size() >= end_;
  }
  return window_.mid(offset - windowAt_, count);
}

void PictureHeaderBytes::rewind() { (void)device_->seek(start_); }

}  // namespace pellumo::desktop
