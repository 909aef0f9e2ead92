// The service's announcements from the remote configuration: one row per banner, coloured by its
// level through the style sheet, with an optional link and a close button.
#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>

#include "desktop/remote/config_payload.h"

class QVBoxLayout;

namespace pellumo::desktop {

class I18n;

class RemoteBannerBar : public QWidget {
  Q_OBJECT
 public:
  RemoteBannerBar(const I18n& i18n, QWidget* parent = nullptr);

  // Rows at once: a long list shows its first ones, and the next as one is closed.
  static constexpr qsizetype kMaxRows = 3;

  // Rebuilds the rows unless the list equals the one shown; visible exactly when not empty.
  void setBanners(const QList<RemoteBanner>& list);
  [[nodiscard]] const QList<RemoteBanner>& banners() const { return banners_; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  void linkActivated(QUrl url);
  void dismissRequested(QString id);

 private:
  void rebuild();

  const I18n& i18n_;
  QVBoxLayout* layout_;
  QList<RemoteBanner> banners_;
};

}  // namespace pellumo::desktop
