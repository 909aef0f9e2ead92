// The calling-region picker beside a phone field: shows "+<dial code> ▾" and opens a menu of regions.
#pragma once

#include <QPushButton>
#include <QString>

namespace pellumo::desktop {

class I18n;

class RegionButton : public QPushButton {
  Q_OBJECT

 public:
  RegionButton(const I18n& i18n, QWidget* parent = nullptr);

  // A code that is not in the region table (case counts) selects "CN".
  void setRegion(const QString& code);
  [[nodiscard]] const QString& region() const { return region_; }

 signals:
  void regionChanged(const QString& code);

 private:
  const I18n& i18n_;
  QString region_;
};

}  // namespace pellumo::desktop
