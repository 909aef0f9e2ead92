// Where moments are read: a header with the notices, refresh and compose buttons, the cover, a
// status line, a column of moment cards with a load-more button, and a one-line comment input. It
// shows what its service holds and asks its opener, through signals, for everything outside it.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "desktop/moments/moment_cover.h"
#include "desktop/moments/moment_records.h"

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
  // Renders of one burst are at least this far apart.
  static constexpr int kRenderSpacingMs = 100;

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
  void setStatusText(const QString& text);

  void toggleLike(const QString& momentId);
  void startComment(const QString& momentId, const QString& replyToCommentId);
  void sendComment(const QString& text);
  void removeMoment(const QString& momentId);
  void removeComment(const QString& momentId, const QString& commentId);
  // The keys of a comment's menu entries: "comment.reply", and "comment.delete" when allowed.
  [[nodiscard]] QStringList commentMenuKeys(const QString& momentId, const QString& commentId) const;

  [[nodiscard]] QString userName(const QString& userId) const;
  [[nodiscard]] QImage videoPoster(const QString& path) const;

  [[nodiscard]] const QStringList& cardTexts() const { return cardTexts_; }
  [[nodiscard]] QString statusText() const;
  [[nodiscard]] QString noticesText() const;
  [[nodiscard]] QString commentPlaceholder() const;
  [[nodiscard]] bool composeVisible() const;
  [[nodiscard]] bool loadMoreVisible() const;
  [[nodiscard]] bool emptyHintVisible() const;
  [[nodiscard]] MomentCover* cover() const { return cover_; }
  [[nodiscard]] QLineEdit* commentInput() const { return commentInput_; }
  // The card of the n-th moment of the last render.
  [[nodiscard]] QWidget* card(int index) const;
  [[nodiscard]] int renderCount() const { return renders_; }
  [[nodiscard]] int cardBuildCount() const { return cardBuilds_; }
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
  struct CardEntry {
    QPointer<QWidget> widget;
    Moment moment;
    QStringList inputs;
    QString text;
  };

  QWidget* buildCard(const Moment& moment, const QStringList& inputs, QString* text);
  QWidget* buildThumb(const MomentMedia& media, QWidget* parent);
  QWidget* buildLikes(const Moment& moment, QWidget* parent, QStringList* texts);
  [[nodiscard]] QStringList cardInputs(const Moment& moment) const;
  [[nodiscard]] QPixmap thumbPixmap(const QString& path) const;
  void updateNoticesButton();
  void showStatus(int code, const QString& key);
  void openCommentMenu(const QString& momentId, const QString& commentId, const QPoint& globalPos);
  [[nodiscard]] bool confirm(const QString& question);
  [[nodiscard]] const Moment* findMoment(const QString& momentId) const;

  QPointer<Moments> service_;
  Lookup userName_;
  Lookup thumbPath_;
  const I18n& i18n_;
  PosterSource posterSource_;
  std::function<MomentCoverInfo()> coverProvider_;
  QStringList cardTexts_;
  QString commentMomentId_;
  QString replyToCommentId_;
  QHash<QString, CardEntry> cards_;
  QList<QPointer<QWidget>> order_;
  QTimer renderTimer_;
  QElapsedTimer lastRender_;
  int renders_ = 0;
  int cardBuilds_ = 0;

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
