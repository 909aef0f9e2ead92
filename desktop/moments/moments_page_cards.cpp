// The cards of the moments page: one per moment, built again only when its moment or what it
// shows of names, pictures and time changed. A card holds widgets for what it shows only: at most
// the nine pictures of a moment, and a page of its comments painted by one list.
#include <QAbstractButton>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPixmapCache>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/directory/avatar_binding.h"
#include "desktop/moments/moment_comment_list.h"
#include "desktop/moments/moment_text_view.h"
#include "desktop/moments/moment_texts.h"
#include "desktop/moments/moments.h"
#include "desktop/moments/moments_page.h"
#include "desktop/ui/eliding_label.h"
#include "desktop/ui/flow_layout.h"
#include "desktop/ui/fold_row_layout.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/picture_loader.h"
#include "desktop/ui/picture_reader.h"
#include "desktop/ui/reading_direction.h"
#include "desktop/ui/wrap_anywhere_label.h"

namespace pellumo::desktop {

namespace {

// Turns a moment into a tree of widgets and lists the strings by which a built card can later be
// judged out of date. Both sides draw on the same helpers for names, thumbnail paths, the likes
// line and the comment count, so what is compared is what is shown. Pictures go onto their buttons
// at once when they are cached or quick to decode; otherwise a line icon stands in until the
// loader's callback replaces it. Buttons and comment lines hold only copied ids, and lead back to
// the page's own methods or to its signals.
constexpr int kAvatarSide = 40;
constexpr int kThumbsPerRow = 3;
constexpr int kThumbSpacing = 4;
constexpr int kVideoIcon = 22;
constexpr int kPictureIcon = 27;
constexpr int kLikesIcon = 28;
constexpr int kPlaceholderIconSize = 28;
constexpr int kLikesIconSize = 14;

// A picture from outside covering a `side` square, centre-cropped to it.
QImage squareOf(const QImage& decoded, int side) {
  // A null image passes through, so a failed decode ends as a null pixmap and is never put in the
  // cache.
  if (decoded.isNull()) return decoded;
  // Scaling by expanding makes the shorter edge equal to `side`, so the crop always has enough to
  // cut from. A 400 by 200 picture with side 88 becomes 176 by 88, and the copy starts at x = 44,
  // y = 0.
  const QImage image = decoded.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  return image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
}

}  // namespace

// The result is compared as a whole, so the order of the strings matters. The moment's own text is
// left out, because a changed moment is tracked separately; only what can change around an
// unchanged moment belongs here. Anything new that a card takes from outside its moment must be
// added, or the card will keep showing the old value. Two pictures and three comments give 5 + 2 +
// 1 + 6 = 14 strings.
QStringList MomentsPage::cardInputs(const Moment& moment) {
  // What the card shows and nothing more: a moment of any length costs the same to check.
  const int media = std::min<int>(int(moment.media.size()), kMaxMomentMedia);
  const int comments = shownComments(moment);
  QStringList inputs;
  inputs.reserve(6 + media + 1 + comments * 2);
  // The comment count is an input of its own because asking for more comments changes the card
  // without changing the moment.
  inputs << context_.selfId << context_.dpr << clock_.relativeTime(moment.createdMs, i18n_) << userName(moment.userId)
         << QString::number(comments);
  // A path that was empty and is now known makes the list differ, which is how a card gets its
  // picture after the placeholder.
  for (int i = 0; i < media; ++i) inputs << (thumbPath_ ? thumbPath_(moment.media.at(i).fileId) : QString());
  inputs << likesText(moment);
  for (int i = 0; i < comments; ++i) {
    const MomentComment& comment = moment.comments.at(i);
    // A comment that answers nobody still adds an empty string, so each comment takes exactly two
    // places.
    inputs << userName(comment.userId) << (comment.replyToUserId.isEmpty() ? QString() : userName(comment.replyToUserId));
  }
  return inputs;
}

int MomentsPage::shownComments(const Moment& moment) const {
  // A moment without an entry in commentsShown_ starts at one page: of 45 comments, 20 are shown.
  // The minimum also keeps the loops that index comments by this count in range when comments have
  // since been deleted.
  return int(std::min<qsizetype>(moment.comments.size(), commentsShown_.value(moment.id, kCommentPage)));
}

QString MomentsPage::likesText(const Moment& moment) const {
  QStringList names;
  const int shown = int(std::min<qsizetype>(moment.likes.size(), kShownLikes));
  names.reserve(shown);
  for (int i = 0; i < shown; ++i) names.append(userName(moment.likes.at(i)));
  QString text = joinNames(names, i18n_);
  // With 60 likes the line names 50 and then gets the ellipsis; with exactly 50 it gets none.
  if (moment.likes.size() > shown) text += QStringLiteral(" \u2026");
  return text;
}

// Worked out from the moment rather than read from widgets, so it needs no built card. Pictures
// appear as their number in brackets, such as "[3]".
QString MomentsPage::cardText(const Moment& moment) const {
  QStringList texts{userName(moment.userId)};
  if (!moment.text.isEmpty()) texts.append(moment.text);
  if (!moment.media.isEmpty()) texts.append(QStringLiteral("[%1]").arg(moment.media.size()));
  if (!moment.likes.isEmpty()) texts.append(likesText(moment));
  const int shown = shownComments(moment);
  for (int i = 0; i < shown; ++i) {
    const MomentComment& entry = moment.comments.at(i);
    const QString replyName = entry.replyToUserId.isEmpty() ? QString() : userName(entry.replyToUserId);
    texts.append(commentLine(userName(entry.userId), replyName, entry.text, i18n_));
  }
  return texts.join(QLatin1Char('\n'));
}

// A null result can mean an unreadable file, a failed decode or a picture still being decoded; the
// caller shows a placeholder in all three cases.
QPixmap MomentsPage::thumbPixmap(const QString& path, QAbstractButton* later) const {
  const qreal dpr = devicePixelRatioF();
  // The side is in device pixels: at a ratio of 1.5 it is 132. It is part of the cache key, so a
  // move to a screen of another scale does not pick up a pixmap of the wrong size.
  const int side = int(std::lround(kThumbSide * dpr));
  const QString key = QStringLiteral("moment-thumb|%1|%2").arg(side).arg(path);
  QPixmap pixmap;
  if (QPixmapCache::find(key, &pixmap)) return pixmap;
  // Everything is captured by value because the loader's callback may run this after the method
  // has returned.
  const auto keep = [key, side, dpr](const QImage& decoded) {
    const QImage image = squareOf(decoded, side);
    if (image.isNull()) return QPixmap();
    QPixmap made = QPixmap::fromImage(image);
    // Set before the insert, so that a later cache hit already carries the ratio and paints at 88
    // logical pixels.
    made.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, made);
    return made;
  };
  const PictureRequest request = PictureRequest::cover(QSize(side, side));
  const PictureInfo info = PictureReader::probe(path);
  if (!info.ok()) return QPixmap();
  // Without a button to update later there is nowhere to deliver a late result, so even a large
  // picture is then read here and now.
  if (!later || PictureReader::decodesQuickly(info, QFileInfo(path).size())) return keep(PictureReader::read(path, request));
  // A large picture is decoded on a worker; the button shows it when it is ready.
  PictureLoader::shared().request(path, request, later, [keep, later](const PictureLoader::Loaded& loaded) {
    // The late picture goes through the same cropping and caching, so the next build of the card
    // finds it in the cache.
    const QPixmap made = keep(loaded.image);
    if (made.isNull()) return;
    later->setIcon(made);
    later->setIconSize(QSize(kThumbSide, kThumbSide));
  });
  return QPixmap();
}

QImage MomentsPage::videoPoster(const QString& path, QAbstractButton* later) const {
  if (path.isEmpty()) return QImage();
  // The server's poster of a video, read as any picture from outside: a large one on a worker.
  const PictureInfo info = PictureReader::probe(path);
  // A path that does not probe as a picture, such as the video file itself, is left to the poster
  // source; without one the result is null and the button keeps its line icon.
  if (!info.ok()) return posterSource_ ? posterSource_(path) : QImage();
  const int side = int(std::lround(kThumbSide * devicePixelRatioF()));
  const PictureRequest request = PictureRequest::cover(QSize(side, side));
  if (!later || PictureReader::decodesQuickly(info, QFileInfo(path).size())) return PictureReader::read(path, request);
  PictureLoader::shared().request(path, request, later, [this, later](const PictureLoader::Loaded& loaded) {
    if (!loaded.image.isNull()) showPoster(later, loaded.image);
  });
  return QImage();
}

// Serves both the poster that is there during the build and the one that arrives from the loader,
// so both look alike. The property marks buttons that show a real poster; the placeholder branch
// in buildThumb does not set it.
void MomentsPage::showPoster(QAbstractButton* thumb, const QImage& poster) const {
  const QSize iconSize(kThumbSide, kThumbSide);
  thumb->setIcon(videoThumbnailPixmap(poster, iconSize, devicePixelRatioF(), QString()));
  thumb->setIconSize(iconSize);
  thumb->setProperty("videoPoster", true);
}

// The button is made before its picture is looked up, because the lookups need it as the target
// for a late result. A kind that is neither video nor image gets the picture placeholder.
QWidget* MomentsPage::buildThumb(const MomentMedia& media, QWidget* parent) {
  auto* thumb = new QPushButton(parent);
  thumb->setObjectName(QStringLiteral("momentThumb"));
  thumb->setFixedSize(kThumbSide, kThumbSide);
  const QString path = thumbPath_ ? thumbPath_(media.fileId) : QString();
  const QSize iconSize(kThumbSide, kThumbSide);
  const bool video = media.kind == QLatin1String("video");
  const QImage poster = video ? videoPoster(path, thumb) : QImage();
  const QPixmap picture =
      media.kind == QLatin1String("image") && !path.isEmpty() ? thumbPixmap(path, thumb) : QPixmap();
  if (!poster.isNull()) {
    showPoster(thumb, poster);
  } else if (!picture.isNull()) {
    thumb->setIcon(picture);
    thumb->setIconSize(iconSize);
  } else {
    setButtonLineIcon(thumb, video ? kVideoIcon : kPictureIcon, kPlaceholderIconSize);
  }
  // Copied out because the click comes long after the reference to the media may have ended.
  const QString fileId = media.fileId;
  connect(thumb, &QPushButton::clicked, this, [this, fileId] { emit mediaOpenRequested(fileId); });
  return thumb;
}

QWidget* MomentsPage::buildLikes(const Moment& moment, QWidget* parent) {
  const QString joined = likesText(moment);
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("momentLikesRow"));
  row->setAttribute(Qt::WA_StyledBackground);
  // A name of one long word breaks inside it within the card; the names read in their own
  // direction, as the comments under them do.
  auto* label = new WrapAnywhereLabel(joined, row);
  label->setLayoutDirection(ownDirection(joined, parent->layoutDirection()));
  label->setObjectName(QStringLiteral("momentLikes"));
  auto* icon = new QLabel(row);
  icon->setObjectName(QStringLiteral("momentLikesIcon"));
  setLabelLineIcon(icon, kLikesIcon, kLikesIconSize, label);
  // Polishing applies the style sheet's font first; otherwise the height below could be measured
  // from the default font.
  label->ensurePolished();
  const int h = label->fontMetrics().height();
  auto* iconColumn = new QVBoxLayout;
  // Places the icon by the first line of names: for a line height of 20 the top margin is (20 -
  // 14) / 2 + 4 = 7. The stretch under the icon keeps it there when the names wrap.
  iconColumn->setContentsMargins(0, (h - kLikesIconSize) / 2 + 4, 0, 0);
  iconColumn->addWidget(icon);
  iconColumn->addStretch(1);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(8, 0, 0, 0);
  rowLayout->setSpacing(0);
  rowLayout->addLayout(iconColumn);
  rowLayout->addWidget(label, 1);
  return row;
}

// The list reports only comment ids, so the connections add the moment's id to them. Names are
// resolved into finished lines here, which is why cardInputs has to list them for a rename to
// reach the card.
QWidget* MomentsPage::buildComments(const Moment& moment, QWidget* parent) {
  const QString momentId = moment.id;
  const int shown = shownComments(moment);
  QList<MomentCommentList::Line> lines;
  lines.reserve(shown);
  for (int i = 0; i < shown; ++i) {
    const MomentComment& entry = moment.comments.at(i);
    const QString replyName = entry.replyToUserId.isEmpty() ? QString() : userName(entry.replyToUserId);
    lines.append({entry.id, commentLine(userName(entry.userId), replyName, entry.text, i18n_)});
  }
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* list = new MomentCommentList(box);
  list->setLines(std::move(lines));
  connect(list, &MomentCommentList::lineActivated, this,
          [this, momentId](const QString& commentId) { startComment(momentId, commentId); });
  connect(list, &MomentCommentList::lineMenuRequested, this,
          [this, momentId](const QString& commentId, const QPoint& at) { openCommentMenu(momentId, commentId, at); });
  column->addWidget(list);
  // The button exists only while comments are left over, and disappears with the rebuild that
  // shows the last of them.
  if (shown < moment.comments.size()) {
    auto* more = new QPushButton(i18n_.tr(QStringLiteral("comment.more")), box);
    more->setFlat(true);
    more->setObjectName(QStringLiteral("momentCommentsMore"));
    connect(more, &QPushButton::clicked, this, [this, momentId] { showMoreComments(momentId); });
    column->addWidget(more, 0, Qt::AlignLeft);
  }
  return box;
}

// The card is a child of content_ from the start, but is not placed in the column here. `body` has
// no parent widget until it joins the card's layout at the end, so the widgets put in it are given
// the card as parent explicitly.
QWidget* MomentsPage::buildCard(const Moment& moment) {
  ++cardBuilds_;
  auto* card = new QWidget(content_);
  card->setObjectName(QStringLiteral("momentCard"));
  card->setAttribute(Qt::WA_StyledBackground);
  const QString selfId = service_ ? service_->selfUserId : QString();
  const QString momentId = moment.id;
  const QString name = userName(moment.userId);

  auto* avatar = new QLabel(momentInitial(name), card);
  avatar->setObjectName(QStringLiteral("msgAvatar"));
  avatar->setFixedSize(kAvatarSide, kAvatarSide);
  avatar->setAlignment(Qt::AlignCenter);
  bindAvatarVerbatim(avatar, moment.userId, momentInitial(name), 4);

  auto* body = new QVBoxLayout;
  body->setSpacing(4);
  // A name of one long word ends in "…" within the card.
  auto* nameLabel = new ElidingLabel(card);
  nameLabel->setObjectName(QStringLiteral("momentName"));
  nameLabel->setFullText(name);
  // A Latin name in an Arabic page starts beside the avatar too.
  alignToLeadingEdge(nameLabel);
  body->addWidget(nameLabel);
  if (!moment.text.isEmpty()) body->addWidget(new MomentTextView(moment.text, card));
  if (!moment.media.isEmpty()) {
    // Three to a row, fewer where the card is narrower; at most the nine a moment has.
    auto* thumbs = new QWidget(card);
    thumbs->setObjectName(QStringLiteral("momentThumbs"));
    // Room for three thumbnails and two gaps, 3 * 88 + 2 * 4 = 272, so that a wide card does not
    // put a fourth in the row.
    thumbs->setMaximumWidth(kThumbsPerRow * kThumbSide + (kThumbsPerRow - 1) * kThumbSpacing);
    auto* flow = new FlowLayout(thumbs, kThumbSpacing, kThumbSpacing);
    flow->setContentsMargins(0, 0, 0, 0);
    // The same limit as in cardInputs, so each thumbnail shown has its path among the inputs.
    const int shown = std::min<int>(int(moment.media.size()), kMaxMomentMedia);
    for (int i = 0; i < shown; ++i) flow->addWidget(buildThumb(moment.media.at(i), thumbs));
    body->addWidget(thumbs, 0, Qt::AlignLeft);
  }

  // A narrow card puts the like and comment buttons under the time.
  auto* footer = new FoldRowLayout(nullptr, 6, 4);
  // The three lead items are the time, the delete or report button, and the stretch. Both branches
  // below add exactly one button; adding another item before the stretch means changing this
  // count.
  footer->setLeadCount(3);
  footer->setFoldToTrailingSide(true);
  QLabel* time = plainLabel(clock_.relativeTime(moment.createdMs, i18n_), QStringLiteral("momentTime"), card);
  time->setWordWrap(false);
  footer->addWidget(time);
  if (moment.userId == selfId) {
    auto* remove = new QPushButton(i18n_.tr(QStringLiteral("moment.delete")), card);
    remove->setFlat(true);
    connect(remove, &QPushButton::clicked, this, [this, momentId] { removeMoment(momentId); });
    footer->addWidget(remove);
  } else {
    auto* report = new QPushButton(i18n_.tr(QStringLiteral("report.entry")), card);
    report->setFlat(true);
    report->setObjectName(QStringLiteral("momentReport"));
    connect(report, &QPushButton::clicked, this, [this, momentId] { emit reportRequested(momentId); });
    footer->addWidget(report);
  }
  footer->addStretch(1);
  // Looks through all likes, not just those named on the likes line, so the label is right even
  // when the user comes after the fiftieth.
  const bool liked = moment.likes.contains(selfId);
  auto* like = new QPushButton(i18n_.tr(liked ? QStringLiteral("moment.unlike") : QStringLiteral("moment.like")), card);
  like->setFlat(true);
  like->setObjectName(QStringLiteral("momentLike"));
  connect(like, &QPushButton::clicked, this, [this, momentId] { toggleLike(momentId); });
  footer->addWidget(like);
  auto* comment = new QPushButton(i18n_.tr(QStringLiteral("moment.comment")), card);
  comment->setFlat(true);
  comment->setObjectName(QStringLiteral("momentCommentButton"));
  // An empty comment id starts a comment on the moment itself; a click on a comment line passes
  // that comment's id instead.
  connect(comment, &QPushButton::clicked, this, [this, momentId] { startComment(momentId, QString()); });
  footer->addWidget(comment);
  body->addLayout(footer);

  if (!moment.likes.isEmpty()) body->addWidget(buildLikes(moment, card));

  if (!moment.comments.isEmpty()) body->addWidget(buildComments(moment, card));

  auto* layout = new QHBoxLayout(card);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(12);
  layout->addWidget(avatar, 0, Qt::AlignTop);
  layout->addLayout(body, 1);
  return card;
}

// The author of a moment may delete any comment under it, other users only their own. Reply is
// offered even when the moment can no longer be found.
QStringList MomentsPage::commentMenuKeys(const QString& momentId, const QString& commentId) const {
  QStringList keys{QStringLiteral("comment.reply")};
  const Moment* moment = findMoment(momentId);
  if (moment == nullptr || !service_) return keys;
  const QString selfId = service_->selfUserId;
  bool canDelete = moment->userId == selfId;
  for (const MomentComment& comment : moment->comments) {
    if (comment.id == commentId && comment.userId == selfId) canDelete = true;
  }
  if (canDelete) keys.append(QStringLiteral("comment.delete"));
  return keys;
}

void MomentsPage::openCommentMenu(const QString& momentId, const QString& commentId, const QPoint& globalPos) {
  const QStringList keys = commentMenuKeys(momentId, commentId);
  QString chosen;
  // The menu runs its own event loop, in which the page can be destroyed, and the hook may do the
  // same. Members must not be touched after either until this pointer has been checked.
  QPointer<MomentsPage> self(this);
  if (menuHook) {
    chosen = menuHook(keys);
  } else {
    // The menu is a child of the page and goes with it, so it is held by a guarded pointer too.
    QPointer<QMenu> menu = new QMenu(this);
    for (const QString& key : keys) menu->addAction(i18n_.tr(key))->setData(key);
    QAction* picked = menu->exec(globalPos);
    if (!self) return;
    // The picked action belongs to the menu, so its key is copied out before the menu is deleted.
    if (picked) chosen = picked->data().toString();
    if (menu) delete menu.data();
  }
  if (!self) return;
  // A dismissed menu leaves `chosen` empty, which matches neither key, so nothing happens.
  if (chosen == QLatin1String("comment.reply")) startComment(momentId, commentId);
  if (chosen == QLatin1String("comment.delete")) removeComment(momentId, commentId);
}

}  // namespace pellumo::desktop
