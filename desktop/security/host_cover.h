// What a lock screen placed over its host does to what it covers: the host's other children are
// disabled while the screen is up (no focus, no keys, no shortcuts reach them), and only those the
// cover itself disabled are enabled again.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace pellumo::desktop {

class HostCover {
 public:
  explicit HostCover(QWidget* screen) : screen_(screen) {}
  ~HostCover() { release(); }
  HostCover(const HostCover&) = delete;
  HostCover& operator=(const HostCover&) = delete;

  void apply();
  void release();
  [[nodiscard]] bool isApplied() const { return applied_; }

 private:
  QWidget* screen_;
  QList<QPointer<QWidget>> disabled_;
  bool applied_ = false;
};

}  // namespace pellumo::desktop
