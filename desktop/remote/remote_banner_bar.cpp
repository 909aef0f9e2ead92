/*
 * Shows a list of announcements as rows stacked in a vertical layout. A changed list throws away
 * the old rows and builds new ones, and an equal list leaves the widgets alone. The bar does not
 * act on clicks itself: the close button and the row's event filter turn them into signals, and
 * the owner answers by passing a new list. Each row carries its link as a dynamic property, which
 * the shared event filter reads back.
 */
#include "desktop/remote/remote_banner_bar.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "desktop/ui/i18n.h"

namespace pellumo::desktop {
namespace {

// Order counts: the same banners in another order are a different list and cause a rebuild.
bool sameBanners(const QList<RemoteBanner>& a, const QList<RemoteBanner>& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    const RemoteBanner& x = a[i];
    const RemoteBanner& y = b[i];
    if (x.id != y.id || x.level != y.level || x.text != y.text || x.url != y.url || x.endAt != y.endAt) return false;
  }
  return true;
}

}  // namespace

RemoteBannerBar::RemoteBannerBar(const I18n& i18n, QWidget* parent)
    : QWidget(parent), i18n_(i18n), layout_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("remoteBannerBar"));
  layout_->setContentsMargins(8, 0, 8, 4);
  layout_->setSpacing(4);
  // Hidden from the start, because a first empty list equals the initial one and returns before
  // any rebuild.
  hide();
}

void RemoteBannerBar::setBanners(const QList<RemoteBanner>& list) {
  if (sameBanners(list, banners_)) return;
  banners_ = list;
  rebuild();
}

void RemoteBannerBar::rebuild() {
  // takeAt only detaches the layout item; the widget and the item each need their own delete.
  while (QLayoutItem* item = layout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (qsizetype i = 0; i < banners_.size() && i < kMaxRows; ++i) {
    const RemoteBanner& banner = banners_.at(i);
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("remoteBanner"));
    row->setProperty("level", banner.level);
    row->setAttribute(Qt::WA_StyledBackground, true);
    row->setProperty("bannerUrl", banner.url);

    auto* text = new QLabel(row);
    text->setObjectName(QStringLiteral("remoteBannerText"));
    // Markup in a banner's text is shown literally, not interpreted.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setText(banner.text);
    // Three whole lines from the top; the style sheet's font decides the line height.
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Applies the style sheet first; measured earlier, the font could still be the default one.
    // With a line spacing of 16 the limit is 48 pixels.
    text->ensurePolished();
    text->setMaximumHeight(3 * QFontMetrics(text->font()).lineSpacing());
    // Clicks on the text fall through to the row, which holds the link and the filter.
    text->setAttribute(Qt::WA_TransparentForMouseEvents, true);

    auto* close = new QToolButton(row);
    close->setObjectName(QStringLiteral("remoteBannerClose"));
    close->setText(QString(QChar(0x00D7)));
    close->setAutoRaise(true);
    close->setToolTip(i18n_.tr(QStringLiteral("common.close")));
    close->setAccessibleName(i18n_.tr(QStringLiteral("common.close")));
    // Copied because `banner` refers into banners_, which the next setBanners replaces while the
    // button may still exist.
    const QString id = banner.id;
    connect(close, &QToolButton::clicked, this, [this, id] { emit dismissRequested(id); });

    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(12, 8, 4, 8);
    rowLayout->setSpacing(4);
    rowLayout->addWidget(text, 1);
    rowLayout->addWidget(close, 0, Qt::AlignTop);

    // Rows without a link get neither the hand cursor nor the filter.
    if (!banner.url.isEmpty()) {
      row->setCursor(Qt::PointingHandCursor);
      row->installEventFilter(this);
    }
    // Polishing again makes the style sheet selectors see the "level" property set above.
    row->style()->unpolish(row);
    row->style()->polish(row);
    layout_->addWidget(row);
  }
  setVisible(!banners_.isEmpty());
}

bool RemoteBannerBar::eventFilter(QObject* watched, QEvent* event) {
  // The event type is tested before the cast below, which is valid only for mouse events.
  if (event->type() == QEvent::MouseButtonRelease) {
    const QString url = watched->property("bannerUrl").toString();
    if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !url.isEmpty()) {
      emit linkActivated(QUrl(url, QUrl::TolerantMode));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace pellumo::desktop
