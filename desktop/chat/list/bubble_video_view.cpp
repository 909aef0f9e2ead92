/*
 * Plays a looping video inside its parent widget, showing itself only once it has a frame to draw.
 * A timer compares the parent's visibility with the playing state; that check takes a decoding
 * pipeline or gives it back. Pipelines are capped across all views by a shared list of owners, so
 * starting one view can stop another. Each frame is scaled and cropped to the view's device pixels
 * before it is stored, which leaves painting a plain draw plus the caption.
 */
#include "desktop/chat/list/bubble_video_view.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "desktop/ui/looping_video_pipeline.h"
#include "desktop/ui/video_decode_guard.h"

namespace pellumo::desktop {

namespace {

std::function<bool()>& reduceMotionHook() {
    static std::function<bool()> hook;
    return hook;
}

// Views holding a player, least recently used first.
QList<BubbleVideoView*>& playerOwners() {
    static QList<BubbleVideoView*> owners;
    return owners;
}

// Widened to 64 bits before multiplying; an empty intersection counts as 0.
qint64 area(const QRect& r) { return r.isEmpty() ? 0 : qint64(r.width()) * r.height(); }

}  // namespace

bool isShownInViewport(const QWidget* widget) {
    if (!widget || !widget->isVisible()) return false;
    const QWidget* window = widget->window();
    if (!window || window->isMinimized() || widget->rect().isEmpty()) return false;
    QRect clip = window->rect();
    for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(w)) {
            const QWidget* viewport = area->viewport();
            clip = QRect(viewport->mapTo(window, QPoint(0, 0)), viewport->size());
            break;
        }
    }
    const QRect r(widget->mapTo(window, QPoint(0, 0)), widget->size());
    const qint64 a = area(r);
    // Doubling avoids a fraction: a 200 by 100 widget with 50 rows inside the clip gives 20000 >=
    // 20000 and passes, with 49 rows 19600 fails.
    return a > 0 && 2 * area(r & clip) >= a;
}

BubbleVideoView::BubbleVideoView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("msgVideoLoop"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
    hide();
    timer_.setInterval(kCheckIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &BubbleVideoView::checkVisibility);
}

// Also takes this view off the shared owner list, which would otherwise keep a dangling pointer.
BubbleVideoView::~BubbleVideoView() { releasePlayer(); }

void BubbleVideoView::setReduceMotionHook(std::function<bool()> hook) { reduceMotionHook() = std::move(hook); }

bool BubbleVideoView::reduceMotion() {
    if (reduceMotionHook()) return reduceMotionHook()();
    const QByteArray env = qgetenv("PELLUMO_REDUCE_MOTION");
    // Any non-empty value other than "1" turns reduced motion off without asking the desktop
    // setting.
    if (!env.isEmpty()) return env == "1";
    return !QApplication::isEffectEnabled(Qt::UI_General);
}

int BubbleVideoView::livePlayers() { return int(playerOwners().size()); }

void BubbleVideoView::setSource(const QString& path, const QString& caption) {
    caption_ = caption;
    // Reduced motion becomes an empty path, so it takes the same stop branch below; it is read
    // only here, not on timer ticks.
    const QString effective = reduceMotion() ? QString() : path;
    if (effective == path_) return;
    path_ = effective;
    frame_ = QImage();
    hide();
    if (playing_) pause();
    if (path_.isEmpty()) {
        timer_.stop();
        releasePlayer();
        return;
    }
    // A pipeline is made for one file: the next one starts when the row is visible.
    releasePlayer();
    timer_.start();
    checkVisibility();
}

void BubbleVideoView::checkVisibility() {
    QWidget* parent = parentWidget();
    // The parent is tested, not this view: the view stays hidden until a frame arrives, so testing
    // itself would never let it start.
    const bool should = !path_.isEmpty() && parent && parent->isVisible() && parent->window() &&
                        !parent->window()->isMinimized() && !parent->rect().isEmpty() && isShownInViewport(parent);
    if (should && !playing_) {
        play();
    } else if (!should && (playing_ || player_)) {
        pause();
        // Off screen: the pipeline goes back, the last frame stays for when the row returns.
        releasePlayer();
    }
}

void BubbleVideoView::ensurePlayer() {
    auto& owners = playerOwners();
    if (player_) {
        // Moving to the end marks this view as most recently used.
        owners.removeOne(this);
        owners.append(this);
        return;
    }
    while (owners.size() >= kMaxLivePlayers) {
        // The evicted view's playing flag is cleared too, so its own next timer check can ask for
        // a player again if it is still visible.
        BubbleVideoView* oldest = owners.takeFirst();
        oldest->pause();
        oldest->releasePlayer();
    }
    player_ = new LoopingVideoPipeline(path_, loopFrameSide(), this);
    connect(player_, &LoopingVideoPipeline::frameReady, this, &BubbleVideoView::onFrame);
    owners.append(this);
}

// Twice the bubble's longer side in device pixels: a frame of any usual shape still covers the
// bubble once cropped to it.
int BubbleVideoView::loopFrameSide() const {
    const qreal dpr = devicePixelRatioF();
    const int side = int(std::lround(std::max(width(), height()) * dpr));
    // A 300 by 200 view at ratio 2 gives side 600 and asks for 1200, unless the upper bound is
    // lower; a view of size zero gets 256.
    return std::clamp(2 * side, kMinLoopFrameSide, kMaxVideoSide);
}

void BubbleVideoView::releasePlayer() {
    playerOwners().removeOne(this);
    if (!player_) return;
    // Deleted at once: the pool's count must hold the moment the next player is made.
    delete player_;
    player_ = nullptr;
}

void BubbleVideoView::play() {
    if (path_.isEmpty()) return;
    ensurePlayer();
    playing_ = true;
    player_->play();
    // A frame kept from before the pause covers the wait for the new pipeline's first one.
    if (!frame_.isNull()) {
        show();
        // Over the poster, under the time laid over it.
        lower();
    }
}

void BubbleVideoView::pause() {
    playing_ = false;
    if (player_) player_->pause();
    hide();
}

void BubbleVideoView::onFrame(const QImage& image) {
    // A frame delivered after a pause must be dropped, or the code below would show the hidden
    // view again.
    if (path_.isEmpty() || !playing_ || image.isNull()) return;
    const qreal dpr = devicePixelRatioF();
    const QSize target(int(std::lround(width() * dpr)), int(std::lround(height() * dpr)));
    if (target.isEmpty()) {
        frame_ = QImage();
    } else {
        const QImage scaled = image.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // Cuts the centre out of the overflow: a 1920 by 1080 frame for a 400 by 400 target scales
        // to 711 by 400, and the crop starts at x = 155.
        frame_ = scaled.copy((scaled.width() - target.width()) / 2, (scaled.height() - target.height()) / 2,
                             target.width(), target.height());
        frame_.setDevicePixelRatio(dpr);
    }
    if (isHidden()) {
        show();
        // Over the poster, under the time laid over it.
        lower();
    }
    update();
}

bool BubbleVideoView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        // The stored frame was cropped for the old size; the view stays hidden until the next one
        // arrives.
        frame_ = QImage();
        hide();
    }
    return QWidget::eventFilter(watched, event);
}

void BubbleVideoView::paintEvent(QPaintEvent*) {
    if (frame_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), frame_);
    if (caption_.isEmpty()) return;
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    // Where the poster has it: the bottom corner carries the message's time.
    const QRect textRect(8, 4, std::max(0, width() - 16), std::max(0, height() - 8));
    p.setPen(QColor(0, 0, 0, 140));
    // A translucent dark copy one pixel down and right keeps the white text readable on bright
    // frames.
    p.drawText(textRect.translated(1, 1), Qt::AlignLeft | Qt::AlignTop, caption_);
    p.setPen(Qt::white);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignTop, caption_);
}

}  // namespace pellumo::desktop
