#include "desktop/chat/list/bubble_content.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QMovie>
#include <QStyle>

#include <functional>

#include "desktop/chat/items/message_item.h"
#include "desktop/chat/list/bubble_video_view.h"
#include "desktop/chat/list/decoded_thumbnails.h"
#include "desktop/chat/list/file_icons.h"
#include "desktop/chat/list/merged_preview_label.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/list/picture_decoder.h"
#include "desktop/chat/list/row_layout.h"
#include "desktop/chat/list/time_box.h"
#include "desktop/chat/text/message_text_label.h"
#include "desktop/host/text_bounds.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/picture_loader.h"
#include "desktop/ui/picture_reader.h"
#include "desktop/ui/plain_text_labels.h"

namespace pellumo::desktop {

namespace {

template <typename T = QWidget>
T* named(QWidget* root, const char* name) {
    return root ? root->findChild<T*>(QLatin1String(name)) : nullptr;
}

void repolish(QWidget* w) {
    // A widget that was never polished takes its style from the current properties when first shown.
    if (!w->testAttribute(Qt::WA_WState_Polished)) return;
    w->style()->unpolish(w);
    w->style()->polish(w);
}

// Sets a styling property and re-polishes only when it changed.
template <typename V>
void setStyleProperty(QWidget* w, const char* name, const V& value) {
    const QVariant v = QVariant::fromValue(value);
    if (w->property(name) == v) return;
    w->setProperty(name, v);
    repolish(w);
}

bool isPictureRow(const MessageItem& item) {
    return item.kind == MessageItem::KindImage || (item.kind == MessageItem::KindVideo && !item.thumbnail.isNull());
}

bool isDark(const QWidget* w) { return w->palette().color(QPalette::Window).lightness() <= 127; }

QString mediaName(const MessageItem& item) {
    switch (item.kind) {
        case MessageItem::KindImage: return QStringLiteral("image");
        case MessageItem::KindVideo: return item.thumbnail.isNull() ? QString() : QStringLiteral("image");
        case MessageItem::KindCoin: return item.coinDone ? QStringLiteral("coin_done") : QStringLiteral("coin");
        case MessageItem::KindMerged: return QStringLiteral("merged");
        case MessageItem::KindFile: return QStringLiteral("file");
        case MessageItem::KindLink: return QStringLiteral("link");
        default: return {};
    }
}

int cardIconOf(const MessageItem& item) {
    switch (item.kind) {
        case MessageItem::KindVoice: return item.voicePlaying ? 33 : item.mine ? 46 : 45;
        case MessageItem::KindVideo: return item.thumbnail.isNull() ? 22 : -1;
        case MessageItem::KindCoin: return item.redPacket ? 18 : 19;
        case MessageItem::KindNote: return 23;
        case MessageItem::KindLocation: return 24;
        case MessageItem::KindCall: return item.videoCall ? 56 : 55;
        default: return -1;
    }
}

bool showsFileInfo(const MessageItem& item) {
    switch (item.kind) {
        case MessageItem::KindFile:
        case MessageItem::KindMerged:
        case MessageItem::KindCoin:
        case MessageItem::KindNote:
        case MessageItem::KindLocation:
        case MessageItem::KindLink: return true;
        case MessageItem::KindVideo: return item.thumbnail.isNull();
        default: return false;
    }
}

void deleteMovie(QLabel* image) {
    if (auto* movie = image->findChild<QMovie*>(QStringLiteral("msgMovie"), Qt::FindDirectChildrenOnly)) delete movie;
}

BubbleVideoView* videoView(QLabel* image) {
    return image->findChild<BubbleVideoView*>(QStringLiteral("msgVideoLoop"), Qt::FindDirectChildrenOnly);
}

void fillCardIcon(QWidget* row, const MessageItem& item) {
    auto* icon = named<QLabel>(row, "msgCardIcon");
    auto* text = named<MessageTextLabel>(row, "msgText");
    if (!icon || !text) return;
    const int id = item.recalled ? -1 : cardIconOf(item);
    if (id < 0) {
        icon->hide();
        return;
    }
    const int size = std::clamp(QFontMetrics(text->font()).height(), 16, 24);
    const QString key = QStringLiteral("%1|%2").arg(id).arg(size);
    if (icon->property("cardIconKey").toString() != key) {
        icon->setProperty("cardIconKey", key);
        setLabelLineIcon(icon, id, size, text);
    }
    setShown(icon, true);
}

// The 40 × 40 crop of a file's picture: a kept or small one at once; a large one is decoded on a
// worker, null now, and `again` runs once it is ready while the icon still waits for it.
QPixmap fileThumbOrLater(QLabel* icon, const QString& path, qreal dpr, const std::function<void()>& again) {
    const QPixmap kept = keptFileThumb(path, dpr);
    if (!kept.isNull()) return kept;
    const PictureInfo info = PictureReader::probe(path);
    if (!info.ok()) return {};
    if (PictureReader::decodesQuickly(info, QFileInfo(path).size())) return fileThumbPixmap(path, dpr);
    const QString wanted = path + u'|' + dprText(dpr);
    icon->setProperty("thumbWanted", wanted);
    PictureLoader::shared().request(
        QStringLiteral("file-thumb:") + wanted,
        [path, dpr] {
            PictureLoader::Loaded loaded;
            loaded.image = fileThumbImage(path, dpr);
            return loaded;
        },
        icon,
        [icon, path, dpr, wanted, again](const PictureLoader::Loaded& loaded) {
            keepFileThumb(path, dpr, loaded.image);
            if (loaded.image.isNull() || icon->property("thumbWanted").toString() != wanted) return;
            icon->setProperty("thumbWanted", QVariant());
            again();
        });
    return {};
}

void fillFileIcon(QWidget* row, QWidget* bubble, const MessageItem& item) {
    auto* icon = named<QLabel>(row, "msgFileIcon");
    auto* text = named<MessageTextLabel>(row, "msgText");
    if (!icon || !text) return;
    const bool file = item.kind == MessageItem::KindFile && !item.recalled;
    const bool link = item.kind == MessageItem::KindLink && !item.recalled;
    if (!file && !link) {
        icon->hide();
        bubble->setProperty("contentMinWidth", 0);
        bubble->setMinimumSize(0, 0);
        text->setMinimumWidth(0);
        text->setMaximumWidth(16777215);
        return;
    }
    setShown(icon, true);
    // Its palette picks the icon's colours.
    icon->ensurePolished();
    bubble->setProperty("contentMinWidth", 247);
    bubble->setMinimumSize(bubbleMinimumWidth(bubble), 67);
    const qreal dpr = icon->devicePixelRatioF();
    bool thumb = false;
    icon->setProperty("thumbWanted", QVariant());
    const auto again = [row, bubble, item] { fillFileIcon(row, bubble, item); };
    if (file && isImageFileName(item.text) && !item.localPath.isEmpty()) {
        const QString key = QStringLiteral("fimg:%1|%2").arg(item.localPath, dprText(dpr));
        if (icon->property("iconKey").toString() == key) {
            thumb = true;
        } else {
            const QPixmap pixmap = fileThumbOrLater(icon, item.localPath, dpr, again);
            if (!pixmap.isNull()) {
                icon->setProperty("iconKey", key);
                icon->setPixmap(pixmap);
                thumb = true;
            }
        }
    }
    icon->setProperty("fileThumb", thumb);
    const int iconWidth = (link || thumb) ? 40 : 32;
    icon->setFixedSize(iconWidth, 40);
    const QMargins m = bubble->layout() ? bubble->layout()->contentsMargins() : QMargins();
    text->setFixedWidth(247 - m.left() - m.right() - iconWidth - 12);
    text->setWordWrap(true);
    if (thumb) return;
    if (link) {
        const QString key = QStringLiteral("link:%1|%2|%3").arg(item.localPath, isDark(icon) ? QStringLiteral("1") : QStringLiteral("0"), dprText(dpr));
        if (icon->property("iconKey").toString() == key) return;
        QPixmap pixmap = item.localPath.isEmpty() ? QPixmap() : fileThumbOrLater(icon, item.localPath, dpr, again);
        // A picture still being decoded fills the icon again when it is ready.
        icon->setProperty("iconKey", icon->property("thumbWanted").isValid() ? QString() : key);
        if (pixmap.isNull()) pixmap = linkPlaceholderPixmap(dpr, isDark(icon));
        icon->setPixmap(pixmap);
        return;
    }
    setFileIcon(icon, item.text, isDark(icon));
}

void fillVideoPoster(QLabel* image, const MessageItem& item) {
    const QString key = QStringLiteral("poster|%1|%2x%3|%4|%5")
                            .arg(item.localPath)
                            .arg(item.displaySize.width())
                            .arg(item.displaySize.height())
                            .arg(item.durationText)
                            .arg(item.thumbnail.cacheKey());
    const qreal dpr = image->devicePixelRatioF();
    if (image->property("thumbKey").toString() == key && image->property("thumbDpr").toReal() == dpr) return;
    image->setProperty("thumbKey", key);
    image->setProperty("thumbDpr", dpr);
    image->setProperty("posterFrame", item.thumbnail);
    image->setProperty("posterCaption", item.durationText);
    image->setProperty("pendingPath", QVariant());
    image->setProperty("decodingPath", QVariant());
    deleteMovie(image);
    image->setFixedSize(item.displaySize);
    image->setProperty("imagePath", QString());
    image->setPixmap(videoThumbnailPixmap(item.thumbnail, item.displaySize, dpr, item.durationText));
    image->setProperty("placeholder", false);
    repolish(image);
}

void fillImagePicture(QLabel* image, const MessageItem& item) {
    const bool autoplay = MessageListView::emojiAutoplay();
    const QString placeholderText = item.localPath.isEmpty() ? item.downloadText : QString();
    const QString key = QStringLiteral("%1|%2x%3|%4|%5")
                            .arg(item.localPath)
                            .arg(item.displaySize.width())
                            .arg(item.displaySize.height())
                            .arg(placeholderText, autoplay ? QStringLiteral("1") : QStringLiteral("0"));
    const qreal dpr = image->devicePixelRatioF();
    if (image->property("thumbKey").toString() == key && image->property("thumbDpr").toReal() == dpr) return;
    image->setProperty("thumbKey", key);
    image->setProperty("thumbDpr", dpr);
    image->setFixedSize(item.displaySize);
    deleteMovie(image);
    image->setPixmap(QPixmap());
    image->setText(placeholderText);
    image->setProperty("imagePath", QString());
    image->setProperty("imageBox", item.displaySize);
    image->setProperty("decodingPath", QVariant());
    // Rows are built beyond the viewport too: the file is read when the picture is first painted.
    image->setProperty("pendingPath", item.localPath);
    image->setProperty("placeholder", item.localPath.isEmpty());
    repolish(image);
}

void applyPicture(QLabel* image, const QString& path, QSize box, const QPixmap& pixmap, bool animated) {
    if (pixmap.isNull()) {
        setStyleProperty(image, "placeholder", true);
        return;
    }
    image->setPixmap(pixmap);
    image->setProperty("imagePath", path);
    if (MessageListView::emojiAutoplay() && animated) startImageMovie(image, path, box);
}

// A kept or small picture is shown at once; a large one is decoded on a worker while the label
// keeps what it shows (its placeholder on a first paint).
void showPicture(QLabel* image, const QString& path, QSize box, qreal dpr) {
    image->setProperty("decodingPath", QVariant());
    QPixmap kept = DecodedThumbnails::shared().find(path, thumbnailVariant(box, dpr));
    if (kept.isNull() && PictureDecoder::decodesQuickly(path)) kept = thumbnailPixmap(path, box, dpr);
    if (!kept.isNull()) {
        applyPicture(image, path, box, kept, MessageListView::emojiAutoplay() && isAnimatedImage(path));
        return;
    }
    image->setProperty("decodingPath", path);
    PictureDecoder::shared().request(path, box, dpr, image, [image, path, box, dpr](const QPixmap& pixmap, bool animated) {
        // The row may show another message or size by now.
        if (image->property("decodingPath").toString() != path || image->property("imageBox").toSize() != box ||
            image->property("thumbDpr").toReal() != dpr)
            return;
        image->setProperty("decodingPath", QVariant());
        applyPicture(image, path, box, pixmap, animated);
    });
}

// Shows the picture a fill left for the first paint. False when none was waiting.
bool renderPendingPicture(QLabel* image) {
    const QString path = image->property("pendingPath").toString();
    if (path.isEmpty()) return false;
    image->setProperty("pendingPath", QVariant());
    const QSize box = image->property("imageBox").toSize();
    const qreal dpr = image->devicePixelRatioF();
    image->setProperty("thumbDpr", dpr);
    showPicture(image, path, box, dpr);
    return true;
}

}  // namespace

bool needsPicturePart(const MessageItem& item) { return isPictureRow(item); }

bool needsFileInfoPart(const MessageItem& item) { return showsFileInfo(item); }

bool needsCardIconPart(const MessageItem& item) { return cardIconOf(item) >= 0; }

bool needsFileIconPart(const MessageItem& item) { return item.kind == MessageItem::KindFile || item.kind == MessageItem::KindLink; }

bool needsSenderPart(const MessageItem& item) { return !item.mine && !item.senderName.isEmpty(); }

bool needsStatePart(const MessageItem& item) {
    return item.mine && (item.state == MessageItem::StateSending || item.state == MessageItem::StateFailed);
}

bool showsMeta(const MessageItem& item) {
    return (!item.downloadText.isEmpty() && item.kind != MessageItem::KindImage) || item.uploadPercent >= 0 || item.edited;
}

bool needsMetaPart(const MessageItem& item) { return item.mine || item.kind != MessageItem::KindText || showsMeta(item); }

QLabel* ensureMetaPart(QWidget* row, QObject* filter, bool hidden) {
    if (auto* meta = named<QLabel>(row, "msgMeta")) return meta;
    auto* bubble = named(row, "bubble");
    auto* bubbleLayout = bubble ? qobject_cast<QBoxLayout*>(bubble->layout()) : nullptr;
    auto* contentLine = bubble ? bubble->findChild<QBoxLayout*>(QStringLiteral("msgContentLine")) : nullptr;
    if (!bubbleLayout || !contentLine) return nullptr;
    auto* meta = new QLabel(bubble);
    meta->setObjectName(QStringLiteral("msgMeta"));
    meta->setTextFormat(Qt::PlainText);
    meta->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (hidden) meta->hide();
    meta->installEventFilter(filter);
    bubbleLayout->insertWidget(bubbleLayout->indexOf(contentLine) + 1, meta);
    return meta;
}

void setShown(QWidget* widget, bool shown) {
    if (shown && !widget->isHidden()) return;
    widget->setVisible(shown);
}

void fillBubbleContent(QWidget* row, const MessageItem& item) {
    auto* bubble = named(row, "bubble");
    auto* image = named<QLabel>(row, "msgImage");
    auto* fileInfo = named<QLabel>(row, "msgFileInfo");
    auto* text = named<MessageTextLabel>(row, "msgText");
    if (!bubble || !text) return;
    const bool picture = isPictureRow(item) && !item.recalled && image;

    if (image) setShown(image, picture);
    if (fileInfo) setShown(fileInfo, !item.recalled && showsFileInfo(item));
    setShown(text, !picture);
    row->setProperty("msgMedia", item.kind);
    row->setProperty("msgPicture", picture);

    const QString media = mediaName(item);
    if (bubble->property("media").toString() != media || !bubble->property("media").isValid()) {
        bubble->setProperty("media", media);
        if (auto* l = bubble->layout()) {
            if (picture)
                l->setContentsMargins(0, 0, 0, 0);
            else if (item.kind == MessageItem::KindFile)
                l->setContentsMargins(12, 9, 14, 9);
            else
                l->setContentsMargins(12, 9, 12, 9);
        }
        repolish(bubble);
        for (QLabel* label : bubble->findChildren<QLabel*>()) repolish(label);
    }

    text->setTextInteractionFlags(item.kind == MessageItem::KindText
                                      ? Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                      : Qt::NoTextInteraction);
    if (fileInfo && fileInfo->isVisibleTo(bubble) && fileInfo->text() != item.detail) fileInfo->setText(item.detail);
    setStyleProperty(text, "missed", item.missedCall);
    // Its styles are final now; its font and colours decide icon sizes, link colours and where
    // the time goes (once per row: a built row's label is already polished).
    text->ensurePolished();

    fillCardIcon(row, item);
    fillFileIcon(row, bubble, item);

    // Own voice bubbles run right to left so that the icon sits at the outer edge.
    if (auto* titleLine = bubble->findChild<QBoxLayout*>(QStringLiteral("msgTitleLine"))) {
        const bool ownVoice = item.kind == MessageItem::KindVoice && item.mine;
        titleLine->setDirection(ownVoice ? QBoxLayout::RightToLeft : QBoxLayout::LeftToRight);
        text->setAlignment((ownVoice ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }

    if (item.kind == MessageItem::KindVoice && !item.recalled) {
        bubble->setProperty("contentMinWidth", item.displaySize.width());
        bubble->setMinimumWidth(bubbleMinimumWidth(bubble));
    } else if (item.kind != MessageItem::KindFile && item.kind != MessageItem::KindMerged && item.kind != MessageItem::KindLink) {
        bubble->setProperty("contentMinWidth", 0);
        bubble->setMinimumWidth(0);
    }

    if (!image) return;
    const bool videoPicture = picture && item.kind == MessageItem::KindVideo;
    auto* loop = videoView(image);
    if (videoPicture && !item.localPath.isEmpty() && MessageListView::emojiAutoplay()) {
        if (!loop) loop = new BubbleVideoView(image);
        loop->setSource(item.localPath, item.durationText);
    } else if (loop) {
        loop->setSource(QString(), QString());
    }
    image->setProperty("loopVideoPath", videoPicture ? item.localPath : QString());

    if (!videoPicture && image->property("posterFrame").isValid()) {
        image->setProperty("posterFrame", QVariant());
        image->setProperty("posterCaption", QVariant());
        image->setProperty("thumbKey", QVariant());
    }
    if (videoPicture)
        fillVideoPoster(image, item);
    else if (picture)
        fillImagePicture(image, item);
}

void refreshRow(QWidget* row, const MessageItem& item, const QString& editedMark, const QString& uploadTemplate) {
    if (!row) return;
    const bool notice = item.recalled;
    if (auto* l = row->layout()) {
        int top = 6;
        int bottom = 6;
        if (!notice && item.kind == MessageItem::KindVoice) top = bottom = 10;
        if (!notice && item.kind == MessageItem::KindImage) top = 10;
        l->setContentsMargins(22, top, 22, bottom);
    }

    if (auto* sender = named<QLabel>(row, "msgSender")) {
        // A member chose the name, and every row of theirs lays it out: a bounded prefix.
        const QString name = clippedText(item.senderName, kLineTextLimit);
        if (sender->text() != name) sender->setText(name);
        setShown(sender, !item.mine && !item.senderName.isEmpty() && !item.hideSenderName);
    }

    if (auto* quote = named<QLabel>(row, "msgQuote")) {
        const QString quoteText = clippedText(item.quoteText, kLineTextLimit);
        if (quote->property("fullText").toString() != quoteText || quote->text().isEmpty() != quoteText.isEmpty()) {
            quote->setText(elidedPreview(QFontMetrics(quote->font()), quoteText, 260));
            quote->setToolTip(quoteText.isEmpty() ? QString() : plainToRichText(quoteText));
            quote->setProperty("fullText", quoteText);
        }
        setShown(quote, item.quoteSeq != 0 && !notice);
    }
    row->setProperty("msgQuoteSeq", item.quoteSeq);

    fillBubbleContent(row, item);

    auto* bubble = named(row, "bubble");
    if (auto* transcript = named<QLabel>(row, "msgTranscript")) {
        const bool shown = !item.transcript.isEmpty() && !notice;
        row->setProperty("msgTranscriptShown", shown && !item.transcriptHint);
        setShown(transcript, shown);
        if (auto* column = bubble ? bubble->parentWidget() : nullptr; column && bubble) {
            // The voice bubble keeps its own width instead of following the transcript's.
            auto* bubbleLine = row->findChild<QBoxLayout*>(QStringLiteral("msgBubbleLine"));
            auto* senderColumn = row->findChild<QBoxLayout*>(QStringLiteral("msgSenderColumn"));
            if (bubbleLine && senderColumn) {
                const bool align = shown && item.kind == MessageItem::KindVoice;
                senderColumn->setAlignment(bubbleLine, align ? (item.mine ? Qt::AlignRight : Qt::AlignLeft) : Qt::Alignment());
            }
        }
        if (shown) {
            // A translation or transcript comes from the service and is kept: the row lays out a
            // bounded prefix of it, as a message text's bubble does.
            QString shownText =
                clippedParagraphs(item.transcript, MessageTextLabel::kShownTextLimit, MessageTextLabel::kShownLines);
            if (shownText.size() < item.transcript.size()) shownText += QChar(0x2026);
            if (transcript->text() != shownText) transcript->setText(shownText);
            const QFontMetrics fm(transcript->font());
            int widest = 0;
            for (const QString& line : shownText.split(u'\n')) widest = std::max(widest, fm.horizontalAdvance(line));
            const bool wrap = widest + 33 >= transcript->maximumWidth();
            transcript->setWordWrap(wrap);
            transcript->setMinimumWidth(wrap ? transcript->maximumWidth() : 0);
            transcript->setTextInteractionFlags(item.transcriptHint ? Qt::NoTextInteraction : Qt::TextSelectableByMouse);
            setStyleProperty(transcript, "hint", item.transcriptHint);
        }
    }

    const bool merged = item.kind == MessageItem::KindMerged && !notice;
    auto* text = named<MessageTextLabel>(row, "msgText");
    if (bubble && text) {
        auto* preview = bubble->findChild<MergedPreviewLabel*>(QStringLiteral("msgMergedPreview"));
        if (merged && !preview) {
            preview = new MergedPreviewLabel(bubble);
            preview->setObjectName(QStringLiteral("msgMergedPreview"));
            preview->setTextFormat(Qt::PlainText);
            preview->setWordWrap(true);
            preview->setAttribute(Qt::WA_TransparentForMouseEvents);
            if (auto* column = bubble->findChild<QBoxLayout*>(QStringLiteral("msgTextColumn"))) column->insertWidget(1, preview);
        }
        const qsizetype lf = item.text.indexOf(u'\n');
        if (preview) {
            const QString lines = merged && lf >= 0 ? item.text.mid(lf + 1) : QString();
            if (preview->fullText() != lines) preview->setFullText(lines);
            setShown(preview, merged && !lines.isEmpty());
        }
        const QString shown = merged && lf >= 0 ? item.text.left(lf) : item.text;
        const bool linkify = item.kind == MessageItem::KindText && !notice;
        if (text->sourceText() != shown || text->isLinkified() != linkify || text->isSingleLine() != merged ||
            (shown.isEmpty() && !text->text().isEmpty()))
            text->setContent(shown, linkify, merged);
    }

    row->setProperty("msgTime", item.sendTimeMs);
    row->setProperty("msgMine", item.mine);
    row->setProperty("msgRecalled", item.recalled);
    row->setProperty("msgSeq", item.seq);
    row->setProperty("msgFailed", item.mine && item.state == MessageItem::StateFailed);
    row->setProperty("msgForwardable", item.forwardable);
    row->setProperty("msgTranslatable", item.translatable);

    if (auto* meta = named<QLabel>(row, "msgMeta")) {
        QStringList parts;
        if (!item.downloadText.isEmpty() && item.kind != MessageItem::KindImage) parts << item.downloadText;
        if (item.uploadPercent >= 0) parts << QString(uploadTemplate).arg(item.uploadPercent);
        if (item.edited) parts << editedMark;
        const QString metaText = parts.join(u' ');
        if (meta->text() != metaText) meta->setText(metaText);
        setStyleProperty(meta, "state", stateName(item.state));
        setShown(meta, !parts.isEmpty());
    }

    if (bubble) {
        const QString tip = MessageListView::fullTimeText(item.sendTimeMs);
        if (bubble->toolTip() != tip) bubble->setToolTip(tip);
    }

    if (auto* state = named<QLabel>(row, "msgState")) {
        const bool shown = item.mine && !notice && (item.state == MessageItem::StateSending || item.state == MessageItem::StateFailed);
        setStyleProperty(state, "state", stateName(item.state));
        setShown(state, shown);
        // The mark is drawn in the colour its style gives it.
        if (shown) state->ensurePolished();
        state->setCursor(item.state == MessageItem::StateFailed ? Qt::PointingHandCursor : Qt::ArrowCursor);
        if (shown && item.state == MessageItem::StateSending) {
            const QString key = QStringLiteral("sending|%1").arg(dprText(state->devicePixelRatioF()));
            if (state->property("markKey").toString() != key) {
                state->setProperty("markKey", key);
                state->setText(QString());
                state->setPixmap(renderLineIcon(20, 12, state->palette().color(QPalette::WindowText), state->devicePixelRatioF(), false));
            }
        } else {
            const QString markText = shown ? QStringLiteral("!") : QString();
            if (state->property("markKey").toString() != markText || state->text() != markText) {
                state->setProperty("markKey", markText);
                state->setPixmap(QPixmap());
                state->setText(markText);
            }
        }
    }
    if (auto* dot = named<QLabel>(row, "msgUnplayed"))
        setShown(dot, !item.mine && item.kind == MessageItem::KindVoice && !notice && item.seq != 0 && !item.voicePlayed);

    if (auto* tail = named(row, "bubbleTail"); tail && bubble) {
        setStyleProperty(tail, "media", bubble->property("media").toString());
        tail->update();
    }
}

void applyAutoplay(QLabel* image, bool on) {
    if (!image) return;
    const QString loopPath = image->property("loopVideoPath").toString();
    auto* loop = videoView(image);
    if (!loopPath.isEmpty() && on && !loop) loop = new BubbleVideoView(image);
    if (loop) loop->setSource(on ? loopPath : QString(), image->property("posterCaption").toString());

    const QString path = image->property("imagePath").toString();
    const QSize box = image->property("imageBox").toSize();
    if (path.isEmpty() || !box.isValid()) return;
    auto* movie = image->findChild<QMovie*>(QStringLiteral("msgMovie"), Qt::FindDirectChildrenOnly);
    if (on && !movie && isAnimatedImage(path)) {
        startImageMovie(image, path, box);
    } else if (!on && movie) {
        delete movie;
        // The still picture is read again on the next paint.
        image->setProperty("imagePath", QString());
        image->setProperty("pendingPath", path);
        image->update();
    }
}

void preparePictureForPaint(QLabel* image) {
    if (!image || renderPendingPicture(image)) return;
    const qreal dpr = image->devicePixelRatioF();
    if (image->property("thumbDpr").toReal() == dpr) return;
    const QVariant poster = image->property("posterFrame");
    if (poster.isValid()) {
        image->setProperty("thumbDpr", dpr);
        image->setPixmap(videoThumbnailPixmap(poster.value<QImage>(), image->size(), dpr, image->property("posterCaption").toString()));
        return;
    }
    const QString path = image->property("imagePath").toString();
    if (path.isEmpty()) return;
    image->setProperty("thumbDpr", dpr);
    const QSize box = image->property("imageBox").toSize();
    if (auto* movie = image->findChild<QMovie*>(QStringLiteral("msgMovie"), Qt::FindDirectChildrenOnly)) {
        image->setPixmap(roundedCover(movie->currentImage(), box, dpr));
        return;
    }
    const QPixmap kept = DecodedThumbnails::shared().find(path, thumbnailVariant(box, dpr));
    if (!kept.isNull() || PictureDecoder::decodesQuickly(path)) {
        const QPixmap pixmap = kept.isNull() ? thumbnailPixmap(path, box, dpr) : kept;
        if (!pixmap.isNull()) image->setPixmap(pixmap);
        return;
    }
    // The picture at the old ratio stays until the new one is decoded.
    image->setProperty("decodingPath", path);
    PictureDecoder::shared().request(path, box, dpr, image, [image, path, box, dpr](const QPixmap& pixmap, bool) {
        if (image->property("decodingPath").toString() != path || image->property("imageBox").toSize() != box ||
            image->property("thumbDpr").toReal() != dpr)
            return;
        image->setProperty("decodingPath", QVariant());
        if (!pixmap.isNull()) image->setPixmap(pixmap);
    });
}

}  // namespace pellumo::desktop
