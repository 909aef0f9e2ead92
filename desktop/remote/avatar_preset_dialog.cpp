/*
 * Shows a dialog in which the user picks a preset avatar by category, with a preview that plays
 * when it can. One list request fills presets_; a change of category rebuilds the grid from it,
 * and covers are fetched for the tiles in view. Pictures go through fetchAsset, which tries the
 * memory cache, then a local pack folder, then the network, and may therefore call back before it
 * returns or after the user has moved on; the callbacks check for that by preset id. Confirming
 * emits presetChosen and locks the button, which setStatus or a new choice can unlock.
 */
#include "desktop/remote/avatar_preset_dialog.h"

#include "desktop/host/answer_reader.h"
#include "desktop/host/api_client.h"
#include "desktop/host/json_values.h"
#include "desktop/host/network_guards.h"
#include "desktop/host/reply_limits.h"
#include "desktop/remote/preset_pack.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/picture_reader.h"
#include "desktop/ui/tab_buttons.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QBuffer>
#include <QButtonGroup>
#include <QFile>
#include <QFontMetrics>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMovie>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace pellumo::desktop {
namespace {

// One folder for the whole process; while it is empty, presetPackFile finds nothing and pictures
// come from the network.
QString& packFolder()
{
    static QString folder;
    return folder;
}

constexpr int kIconSize = 96;
constexpr QSize kTileSize(116, 120);
constexpr int kPreviewSize = 160;
// The longest silence of a picture download.
constexpr int kImageTimeoutMs = 30000;
constexpr qreal kCornerRadius = 8;

struct CategoryTab {
    const char* code;
    const char* key;
};
constexpr CategoryTab kCategories[] = {
    {"landscape", "avatar_preset.landscape"}, {"people", "avatar_preset.people"}, {"anime", "avatar_preset.anime"}};

}  // namespace

// Takes a folder, despite the name, with one subfolder for each preset id.
void setAvatarPresetPackFile(const QString& folder)
{
    packFolder() = folder;
}

// The id becomes part of a path, so it has to pass isPresetId first. An accepted id a1 with
// cover.png gives a1/cover.png under the pack folder, or an empty string when no such file exists.
QString presetPackFile(const QString& presetId, const QString& fileName)
{
    if (packFolder().isEmpty() || !isPresetId(presetId))
        return {};
    const QString path = packFolder() + QLatin1Char('/') + presetId + QLatin1Char('/') + fileName;
    const QFileInfo info(path);
    return info.isFile() ? path : QString();
}

// size is in logical pixels and the picture is made in device pixels: 96 at a ratio of 1.5 is
// drawn 144 wide. Bytes that cannot be read as a picture give a null pixmap.
QPixmap roundedPixmap(const QByteArray& bytes, int size, qreal ratio)
{
    // A preset's picture comes from the service: read as a bounded raster picture at the tile's size.
    const int side = int(std::lround(size * ratio));
    const QImage image = PictureReader::read(bytes, PictureRequest::cover(QSize(side, side)));
    if (image.isNull())
        return {};
    QPixmap pixmap(side, side);
    // Set before the painter opens, which then works in logical coordinates; the clip and target
    // rectangles below rely on that.
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size, size), kCornerRadius, kCornerRadius);
    painter.setClipPath(clip);
    painter.drawImage(QRectF(0, 0, size, size), image);
    return pixmap;
}

AvatarPresetDialog::AvatarPresetDialog(ApiClient& api, QUrl apiBase, const I18n& i18n,
                                       const QString& currentPresetId, QWidget* parent)
    : QDialog(parent),
      api_(api),
      apiBase_(std::move(apiBase)),
      i18n_(i18n),
      currentPresetId_(currentPresetId),
      nam_(new QNetworkAccessManager(this))
{
    refuseCookies(nam_);
    setWindowTitle(i18n_.tr(QStringLiteral("avatar_preset.tab")));
    setObjectName(QStringLiteral("avatarPresetDialog"));
    resize(460, 640);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->setSpacing(8);

    preview_ = new QLabel(this);
    preview_->setObjectName(QStringLiteral("avatarPresetPreview"));
    preview_->setFixedSize(kPreviewSize, kPreviewSize);
    preview_->setAlignment(Qt::AlignCenter);
    layout->addWidget(preview_, 0, Qt::AlignHCenter);

    nameLabel_ = new QLabel(this);
    nameLabel_->setObjectName(QStringLiteral("contactName"));
    nameLabel_->setAlignment(Qt::AlignCenter);
    layout->addWidget(nameLabel_);

    setButton_ = new QPushButton(i18n_.tr(QStringLiteral("avatar_preset.set")), this);
    setButton_->setObjectName(QStringLiteral("primaryButton"));
    setButton_->setEnabled(false);
    connect(setButton_, &QPushButton::clicked, this, &AvatarPresetDialog::confirm);
    layout->addWidget(setButton_, 0, Qt::AlignHCenter);

    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(16);
    tabs->addStretch();
    categoryButtons_ = new QButtonGroup(this);
    int id = 0;
    for (const CategoryTab& tab : kCategories) {
        auto* button = new QPushButton(i18n_.tr(QLatin1String(tab.key)), this);
        button->setObjectName(QStringLiteral("historyTab"));
        button->setFlat(true);
        button->setCheckable(true);
        button->setProperty("category", QLatin1String(tab.code));
        button->setChecked(id == 0);
        categoryButtons_->addButton(button, id++);
        reserveBoldWidth(button);
        // setChecked does not emit clicked, so setCategory can update the buttons without being
        // called again.
        connect(button, &QPushButton::clicked, this,
                [this, button] { setCategory(button->property("category").toString()); });
        tabs->addWidget(button);
    }
    tabs->addStretch();
    layout->addLayout(tabs);

    grid_ = new QListWidget(this);
    grid_->setObjectName(QStringLiteral("avatarPresetGrid"));
    grid_->setViewMode(QListView::IconMode);
    grid_->setIconSize(QSize(kIconSize, kIconSize));
    // Fixed tiles with spacing round them: three columns with or without a scroll bar, clear of the frame.
    grid_->setSpacing(8);
    grid_->setResizeMode(QListView::Adjust);
    grid_->setMovement(QListView::Static);
    grid_->setWordWrap(true);
    connect(grid_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { choose(item->data(Qt::UserRole).toString()); });
    layout->addWidget(grid_, 1);
    // Covers are downloaded for the tiles in view only, as they come into it.
    connect(grid_->verticalScrollBar(), &QScrollBar::valueChanged, this, &AvatarPresetDialog::fetchShownCovers);
    connect(grid_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &AvatarPresetDialog::fetchShownCovers);

    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName(QStringLiteral("contactSub"));
    statusLabel_->setAlignment(Qt::AlignCenter);
    statusLabel_->setWordWrap(true);
    layout->addWidget(statusLabel_);

    auto* upload = new QPushButton(i18n_.tr(QStringLiteral("avatar_preset.upload_vip")), this);
    upload->setObjectName(QStringLiteral("avatarPresetUpload"));
    connect(upload, &QPushButton::clicked, this, &AvatarPresetDialog::uploadRequested);
    layout->addWidget(upload);

    auto* limits = new QLabel(i18n_.tr(QStringLiteral("avatar_video.limits")), this);
    limits->setObjectName(QStringLiteral("contactSub"));
    limits->setAlignment(Qt::AlignCenter);
    limits->setWordWrap(true);
    layout->addWidget(limits);

    statusLabel_->setText(i18n_.tr(QStringLiteral("common.loading")));
    QPointer<AvatarPresetDialog> self(this);
    // A long list is parsed where its answer is decoded, off the GUI thread.
    api_.requestRead<QJsonObject>(
        "GET", QStringLiteral("/v1/avatar-presets"), QByteArray(), {},
        [](const ApiResult& result) { return result.dataObject(); },
        [self](const ApiResult& result, const QJsonObject& data) {
            if (self)
                self->onListReply(result, data);
        });
}

AvatarPresetDialog::~AvatarPresetDialog() = default;

void AvatarPresetDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // fetchShownCovers does nothing while the grid is hidden, so a list that arrived before the
    // dialog was shown gets its covers here.
    fetchShownCovers();
}

void AvatarPresetDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    fetchShownCovers();
}

QList<AvatarPreset> AvatarPresetDialog::loadPresets(const QByteArray& data)
{
    return loadPresets(QJsonDocument::fromJson(data).object());
}

QList<AvatarPreset> AvatarPresetDialog::loadPresets(const QJsonObject& data)
{
    QList<AvatarPreset> presets;
    const QJsonArray list = data.value(QLatin1String("presets")).toArray();
    // The bound counts the presets kept, not the entries read: those without an id are skipped and
    // take no place.
    for (qsizetype i = 0; i < list.size() && presets.size() < kMaxPresets; ++i) {
        const QJsonObject object = list.at(i).toObject();
        const auto text = [&object](const char* name) { return jsonString(object.value(QLatin1String(name))); };
        // Filled by position, so the order here has to follow the fields of AvatarPreset.
        AvatarPreset preset{text("id"),      text("category"), text("name"),
                            text("mp4_url"), text("gif_url"),  text("cover_url")};
        if (!preset.id.isEmpty())
            presets.append(preset);
    }
    return presets;
}

void AvatarPresetDialog::onListReply(const ApiResult& result, const QJsonObject& data)
{
    if (result.networkError) {
        setStatus(i18n_.tr(QStringLiteral("common.network_error")));
        return;
    }
    if (result.code != 0) {
        setStatus(i18n_.errorText(result.code));
        return;
    }
    presets_ = loadPresets(data);
    statusLabel_->hide();
    for (const AvatarPreset& preset : std::as_const(presets_)) {
        if (preset.id == currentPresetId_) {
            // The category comes first: it builds the tiles, among which choose marks the selected
            // one.
            setCategory(preset.category);
            choose(preset.id);
            return;
        }
    }
    render();
}

void AvatarPresetDialog::setStatus(const QString& text)
{
    // confirm disables the button; a status that arrives afterwards makes another try possible.
    if (!selectedId_.isEmpty())
        setButton_->setEnabled(true);
    statusLabel_->setText(text);
    statusLabel_->setVisible(!text.isEmpty());
}

void AvatarPresetDialog::setCategory(const QString& category)
{
    category_ = category;
    // The tabs are set here too because the category can change without a click, when onListReply
    // opens that of the current preset.
    for (QAbstractButton* button : categoryButtons_->buttons())
        button->setChecked(button->property("category").toString() == category);
    render();
}

void AvatarPresetDialog::render()
{
    grid_->clear();
    // The new tiles have no icons, so each has to ask again; pictures fetched before come out of
    // imageCache_ at once.
    coversAsked_.clear();
    for (const AvatarPreset& preset : std::as_const(presets_)) {
        if (preset.category != category_)
            continue;
        auto* item = new QListWidgetItem(preset.name, grid_);
        item->setData(Qt::UserRole, preset.id);
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // One size whatever has loaded: tiles line up in columns and keep off the frame.
        item->setSizeHint(kTileSize);
        // selectedId_ outlives the tiles, so the choice is marked again when its tab comes back.
        item->setSelected(preset.id == selectedId_);
    }
    fetchShownCovers();
}

void AvatarPresetDialog::fetchShownCovers()
{
    if (grid_->count() == 0 || !grid_->isVisible())
        return;
    // Item views put off their layout; without this call the rectangles below could be those of an
    // older one.
    grid_->doItemsLayout();
    const QRect view = grid_->viewport()->rect();
    const qreal ratio = devicePixelRatioF();
    for (int row = 0; row < grid_->count(); ++row) {
        QListWidgetItem* item = grid_->item(row);
        const QString id = item->data(Qt::UserRole).toString();
        // visualItemRect is in viewport coordinates: with a viewport 300 high, a tile from 290 to
        // 410 counts as shown and one from 310 does not.
        if (coversAsked_.contains(id) || !grid_->visualItemRect(item).intersects(view))
            continue;
        // Marked before the fetch, so a scroll while it is under way does not start a second one.
        // A failed cover is asked for again only after the next render.
        coversAsked_.insert(id);
        const AvatarPreset* preset = presetOf(id);
        if (!preset)
            continue;
        QPointer<QListWidget> grid(grid_);
        fetchAsset(
            preset->cover_url,
            [grid, id, ratio](const QByteArray& bytes) {
                if (!grid)
                    return;
                const QIcon icon(roundedPixmap(bytes, kIconSize, ratio));
                // Tiles are looked up by id, since a render in the meantime deletes the old items;
                // an id no longer shown matches nothing.
                for (int row = 0; row < grid->count(); ++row) {
                    if (grid->item(row)->data(Qt::UserRole).toString() == id)
                        grid->item(row)->setIcon(icon);
                }
            },
            presetPackFile(preset->id, QStringLiteral("cover.png")));
    }
}

// The pointer leads into presets_ and holds only until that list changes.
const AvatarPreset* AvatarPresetDialog::presetOf(const QString& presetId) const
{
    for (const AvatarPreset& preset : presets_) {
        if (preset.id == presetId)
            return &preset;
    }
    return nullptr;
}

void AvatarPresetDialog::choose(const QString& presetId)
{
    const AvatarPreset* found = nullptr;
    for (const AvatarPreset& preset : std::as_const(presets_)) {
        if (preset.id == presetId)
            found = &preset;
    }
    if (!found)
        return;
    const AvatarPreset preset = *found;
    selectedId_ = presetId;
    nameLabel_->setText(preset.name);
    setButton_->setEnabled(presetId != currentPresetId_);
    statusLabel_->hide();
    for (int row = 0; row < grid_->count(); ++row)
        grid_->item(row)->setSelected(grid_->item(row)->data(Qt::UserRole).toString() == presetId);
    // The old movie has to go first, or showCover would keep the new cover back.
    discardMovie();

    QPointer<AvatarPresetDialog> self(this);
    fetchAsset(
        preset.gif_url,
        [self, presetId](const QByteArray& bytes) {
            if (!self || self->selectedId_ != presetId)
                return;
            // The buffer has no parent until a movie exists, so the first early return below
            // deletes it by hand.
            auto* buffer = new QBuffer;
            buffer->setData(bytes);
            buffer->open(QIODevice::ReadOnly);
            // Played only in the format its content shows, its frames bounded.
            const PictureInfo info = PictureReader::probe(buffer);
            if (!PictureReader::withinPlayBounds(info)) {
                delete buffer;
                self->showCover(presetId);
                return;
            }
            auto* movie = new QMovie(buffer, info.format, self);
            // QMovie reads from the buffer while it plays, so the buffer lives and dies with it.
            buffer->setParent(movie);
            if (!movie->isValid()) {
                delete movie;
                self->showCover(presetId);
                return;
            }
            // Choosing one preset twice during a slow download gives two answers; the second movie
            // replaces the first.
            self->discardMovie();
            self->movie_ = movie;
            movie->setScaledSize(QSize(kPreviewSize, kPreviewSize));
            self->preview_->setMovie(movie);
            movie->start();
        },
        presetPackFile(preset.id, QStringLiteral("avatar.gif")));
    // Shown while the animation loads. If fetchAsset already had it, the movie runs by now and the
    // cover is ignored.
    showCover(presetId);
}

void AvatarPresetDialog::showCover(const QString& presetId)
{
    for (const AvatarPreset& preset : std::as_const(presets_)) {
        if (preset.id != presetId)
            continue;
        QPointer<AvatarPresetDialog> self(this);
        fetchAsset(
            preset.cover_url,
            [self, presetId](const QByteArray& bytes) {
                // A cover that arrives after the animation must not replace it.
                if (!self || self->selectedId_ != presetId || self->movie_)
                    return;
                self->preview_->setPixmap(roundedPixmap(bytes, kPreviewSize, self->devicePixelRatioF()));
            },
            presetPackFile(preset.id, QStringLiteral("cover.png")));
    }
}

void AvatarPresetDialog::confirm()
{
    if (selectedId_.isEmpty() || !setButton_->isEnabled())
        return;
    // Off before the signal, so a second click emits nothing and a slot that calls setStatus at
    // once can turn it on again.
    setButton_->setEnabled(false);
    emit presetChosen(selectedId_);
}

void AvatarPresetDialog::discardMovie()
{
    if (!movie_)
        return;
    movie_->stop();
    // The label lets go of the movie before it is deleted; the buffer goes with the movie as its
    // child.
    preview_->setMovie(nullptr);
    movie_->deleteLater();
    movie_ = nullptr;
}

// done runs before the return when the bytes are in memory or in the pack, and later when they are
// downloaded. After a failed transfer or for an empty url it is not called at all.
void AvatarPresetDialog::fetchAsset(const QString& url, std::function<void(const QByteArray&)> done,
                                    const QString& localFile)
{
    // This comes before the pack: a preset that names no URL shows nothing even if the pack has a
    // file for it.
    if (url.isEmpty())
        return;
    if (imageCache_.contains(url)) {
        done(imageCache_.value(url));
        return;
    }
    if (!localFile.isEmpty()) {
        QFile file(localFile);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            if (!bytes.isEmpty()) {
                // Stored under the URL, so the next request for it does not read the pack file
                // again.
                imageCache_.insert(url, bytes);
                done(bytes);
                return;
            }
        }
    }
    // A relative URL is completed from apiBase_, an absolute one stays as it is.
    QNetworkRequest request(apiBase_.resolved(QUrl(url)));
    request.setTransferTimeout(kImageTimeoutMs);
    QNetworkReply* reply = nam_->get(request);
    limitReply(reply, transferLimits(2 * kImageTimeoutMs));
    const AnswerReader answer(reply, kMaxFileAnswerBytes);
    connect(reply, &QNetworkReply::finished, this, [this, reply, answer, url, done = std::move(done)] {
        reply->deleteLater();
        // Failures are not cached, so a later request tries again.
        if (reply->error() != QNetworkReply::NoError)
            return;
        const QByteArray bytes = answer.take();
        imageCache_.insert(url, bytes);
        done(bytes);
    });
}

}  // namespace pellumo::desktop
