// Where moments are read: a header with the notices, refresh and compose buttons, the cover, a
// status line, a column of moment cards with a load-more button, and a one-line comment input. It
// shows what its service holds and asks its opener, through signals, for everything outside it.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

#include "desktop/moments/moment_clock.h"
#include "desktop/moments/moment_cover.h"
#include "desktop/moments/moment_records.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace pellumo::desktop {

class EmptyHint;
class I18n;
class Moments;

class MomentsPage : public QWidget {
  Q_OBJECT

 public:
  using Lookup = std::function<QString(const QString& id)>;
  // The video poster source: a poster frame of the file at a path, or a null image while there is
  // none yet (it then calls posterReady when the frame is there).
  using PosterSource = std::function<QImage(const QString& path)>;

  static constexpr int kThumbSide = 88;
  // A card shows its first comments; "more" shows this many more each time.
  static constexpr int kCommentPage = 20;
  // The likes line names at most this many.
  static constexpr int kShownLikes = 50;
  // Renders of one burst are at least this far apart: at most eight a second.
  static constexpr int kRenderSpacingMs = 125;
  // Cards out of view are built in steps of about this long, between other events.
  static constexpr int kBuildStepMs = 8;
  // The least height taken for the view when deciding what to build at once.
  static constexpr int kMinViewHeight = 400;

  MomentsPage(Moments* service, Lookup userName, Lookup thumbPath, const I18n& i18n, QWidget* parent = nullptr);

  // Brings the body up to date with the service now.
  void render();
  // A render on the next turn of the event loop, or later so that renders stay kRenderSpacingMs apart.
  void scheduleRender();
  void setPosterSource(PosterSource source);
  // A poster frame became ready.
  void posterReady();
  void setCoverProvider(std::function<MomentCoverInfo()> provider);
  void setAlbumMode(bool album);
  // The status line above the cards; a failure shows in the failure colour and goes at the next
  // successful refresh.
  void setStatusText(const QString& text, bool error);

  void toggleLike(const QString& momentId);
  void startComment(const QString& momentId, const QString& replyToCommentId);
  void sendComment(const QString& text);
  void removeMoment(const QString& momentId);
  void removeComment(const QString& momentId, const QString& commentId);
  // The next page of a moment's comments on its card.
  void showMoreComments(const QString& momentId);
  // How many of the moment's comments its card shows.
  [[nodiscard]] int shownComments(const Moment& moment) const;
  // The keys of a comment's menu entries: "comment.reply", and "comment.delete" when allowed.
  [[nodiscard]] QStringList commentMenuKeys(const QString& momentId, const QString& commentId) const;

  [[nodiscard]] QString userName(const QString& userId) const;
  // The poster of a video: its file when that is a picture (given `later`, a large one is decoded on
  // a worker, null now, and shown on the button once ready), else what the poster source makes.
  [[nodiscard]] QImage videoPoster(const QString& path, QAbstractButton* later = nullptr) const;

  // The plain text of each card, in list order, also of cards still to be built.
  [[nodiscard]] QStringList cardTexts() const;
  [[nodiscard]] QString statusText() const;
  [[nodiscard]] bool statusIsError() const;
  [[nodiscard]] QString noticesText() const;
  [[nodiscard]] QString commentPlaceholder() const;
  [[nodiscard]] bool composeVisible() const;
  [[nodiscard]] bool loadMoreVisible() const;
  [[nodiscard]] bool emptyHintVisible() const;
  [[nodiscard]] MomentCover* cover() const { return cover_; }
  [[nodiscard]] QLineEdit* commentInput() const { return commentInput_; }
  // The card of the n-th moment of the last render; null while it is still to be built.
  [[nodiscard]] QWidget* card(int index) const;
  [[nodiscard]] int renderCount() const { return renders_; }
  [[nodiscard]] int cardBuildCount() const { return cardBuilds_; }
  // Cards still to be built or brought up to date out of view.
  [[nodiscard]] bool building() const;
  // Builds them now.
  void finishBuilding();
  [[nodiscard]] Moments* service() const;

  // Answers the confirmation questions instead of a message box.
  std::function<bool(const QString& question)> confirmHook;
  // Picks a comment menu entry (by key) instead of running the menu; empty for none.
  std::function<QString(const QStringList& keys)> menuHook;

 signals:
  void composeRequested();
  void noticesRequested();
  void mediaOpenRequested(const QString& fileId);
  void coverChangeRequested();
  void reportRequested(const QString& momentId);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // One moment of the list. Its card is built when it comes into view, or later in a build step;
  // a card out of view is checked against its inputs, and rebuilt if they changed, in the steps too,
  // and keeps showing until then.
  struct CardEntry {
    QString key;
    QPointer<QWidget> widget;
    Moment moment;
    // What the card was built from besides the moment: names, picture paths, time, scale.
    QStringList inputs;
    // The moment changed since the card was built.
    bool stale = false;
    // The inputs were not compared since the last render.
    bool unchecked = false;
  };
  // The card inputs common to every card of a render.
  struct RenderContext {
    QString selfId;
    QString dpr;
  };

  QWidget* buildCard(const Moment& moment);
  QWidget* buildThumb(const MomentMedia& media, QWidget* parent);
  QWidget* buildLikes(const Moment& moment, QWidget* parent);
  QWidget* buildComments(const Moment& moment, QWidget* parent);
  // The names the likes line shows, ending in "…" when there are more.
  [[nodiscard]] QString likesText(const Moment& moment) const;
  [[nodiscard]] QStringList cardInputs(const Moment& moment);
  [[nodiscard]] QString cardText(const Moment& moment) const;
  // Takes the service's list over: cards kept by moment, changed moments marked, gone ones dropped.
  void adoptItems(const QList<Moment>& items);
  // Builds the entry's card now (again), from the given inputs.
  void buildEntry(CardEntry& entry, QStringList inputs);
  // Checks the entry's inputs and rebuilds its card when they or its moment changed.
  void bringUpToDate(CardEntry& entry);
  void dropCard(QWidget* card);
  // Brings what is in view (and what was shown before) up to date now; the rest is for the steps.
  void buildInView(int shownBefore);
  void buildStep();
  // The column shows the built cards up to the first one still missing, then its tail.
  void syncColumn();
  [[nodiscard]] int builtPrefix() const;
  [[nodiscard]] int cardHeight(const CardEntry& entry) const;
  // The part of the content to bring up to date at once: the view and a screen around it.
  [[nodiscard]] QPair<int, int> viewBand() const;
  // The square thumbnail of a picture; given `later`, a large picture is decoded on a worker (null
  // now) and set as the button's icon once ready.
  [[nodiscard]] QPixmap thumbPixmap(const QString& path, QAbstractButton* later = nullptr) const;
  void showPoster(QAbstractButton* thumb, const QImage& poster) const;
  void updateNoticesButton();
  void showStatus(int code, const QString& key);
  void openCommentMenu(const QString& momentId, const QString& commentId, const QPoint& globalPos);
  [[nodiscard]] bool confirm(const QString& question);
  [[nodiscard]] const Moment* findMoment(const QString& momentId) const;
  // A comment whose answer was lost and that the feed now shows: the input is done with it.
  void settleSentComment();
  void endComment();

  QPointer<Moments> service_;
  Lookup userName_;
  Lookup thumbPath_;
  const I18n& i18n_;
  PosterSource posterSource_;
  std::function<MomentCoverInfo()> coverProvider_;
  QString commentMomentId_;
  QString replyToCommentId_;
  // The comment last sent from the input, until its answer came or a refresh showed it posted:
  // its target, its trimmed text, the user it answers, and the comments the moment had before it.
  struct SentComment {
    QString momentId;
    QString replyTo;
    QString text;
    QString replyToUserId;
    QSet<QString> earlierIds;
    bool lost = false;  // its answer was lost
  };
  std::optional<SentComment> sentComment_;
  // The service's list as last rendered (shared, not copied, while the service leaves it alone).
  QList<Moment> items_;
  QList<CardEntry> entries_;
  // Comments shown per moment id, where "more" was asked for.
  QHash<QString, int> commentsShown_;
  RenderContext context_;
  MomentClock clock_;
  QTimer renderTimer_;
  QTimer buildTimer_;
  QElapsedTimer lastRender_;
  int renders_ = 0;
  int cardBuilds_ = 0;
  // Cards in the column now.
  int shown_ = 0;

  QLabel* title_ = nullptr;
  QPushButton* notices_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QPushButton* compose_ = nullptr;
  QLabel* status_ = nullptr;
  QWidget* content_ = nullptr;
  MomentCover* cover_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  EmptyHint* emptyHint_ = nullptr;
  QPushButton* loadMore_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QLineEdit* commentInput_ = nullptr;
};

}  // namespace pellumo::desktop
