// The window of the user's group call: a title, a status line, a grid of participant tiles (letter or
// live video, speaking and muted marks, dimmed while invited) and the call buttons. It holds no call
// logic: it re-reads the group call session on every change and shows or hides itself from its state.
#pragma once

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "desktop/calls/call_ring_sound.h"

class QGridLayout;
class QLabel;
class QScrollArea;
class QToolButton;

namespace pellumo::desktop {

class GroupCallSession;
class I18n;
struct GroupCallInfo;

class GroupCallWindow : public QWidget {
  Q_OBJECT
 public:
  using MemberNameFn = std::function<QString(const QString& groupId, const QString& userId)>;
  using GroupTitleFn = std::function<QString(const QString& groupId)>;
  // Shows the user's picture on the label, else the first character of the name, and keeps it
  // current; without one tiles show the character.
  using AvatarBinder = std::function<void(QLabel* label, const QString& userId, const QString& name)>;

  // `dark` picks the theme's brand colours, read once here.
  GroupCallWindow(GroupCallSession* session, const I18n& i18n, MemberNameFn memberName, GroupTitleFn groupTitle,
                  bool dark, QWidget* parent = nullptr);
  ~GroupCallWindow() override;

  void refresh();
  void clickButton(const QString& name);
  // Shows the text under the grid for 3 s after the last call.
  void showNotice(const QString& text);
  void setRingSound(const QString& name);
  void tickDuration();
  void updateTiles(const QStringList& ids, const GroupCallInfo& call, bool ringing);
  // Gives back the tiles of a call that ended: the window stays for the next one.
  void clearTiles();
  void removeTileWidgets();
  void showVideoFrame(const QString& userId);
  // Tiles made from now on show pictures; live video still takes their place.
  void setAvatarBinder(AvatarBinder binder) { avatarBinder_ = std::move(binder); }
  [[nodiscard]] bool hasAvatarBinder() const { return static_cast<bool>(avatarBinder_); }

  [[nodiscard]] QString titleText() const;
  [[nodiscard]] QString statusText() const;
  [[nodiscard]] QString noticeText() const;
  [[nodiscard]] QStringList tileIds() const { return tileIdList_; }
  [[nodiscard]] QString tileState(const QString& userId) const { return tileStates_.value(userId); }
  [[nodiscard]] bool buttonVisible(const QString& name) const;
  [[nodiscard]] bool buttonChecked(const QString& name) const;
  [[nodiscard]] bool tileHasVideo(const QString& userId) const;
  [[nodiscard]] QLabel* tileAvatar(const QString& userId) const { return tileAvatars_.value(userId); }
  [[nodiscard]] int tileColumns() const { return tileColumns_; }
  [[nodiscard]] int tileAvatarSize() const { return tileAvatarSize_; }
  [[nodiscard]] const QString& ringName() const { return ring_.name(); }
  [[nodiscard]] bool ringPlaying() const { return ring_.playing(); }
  [[nodiscard]] bool durationRunning() const { return durationTimer_.isActive(); }
  // How many times the grid was built since the window was made.
  [[nodiscard]] int gridBuilds() const { return gridBuilds_; }

 signals:
  void addMemberRequested(QString groupId, QStringList inCall);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* makeCallButton(const QString& name, const QString& caption, const QString& color);
  QWidget* makeTile(const QString& userId, const QString& state);
  [[nodiscard]] QPixmap muteMark() const;
  // The notice that lasts while its cause does (no microphone), once no passing one shows.
  void showLastingNotice();
  // Grows the window, as far as the screen lets it, until every tile shows without scrolling.
  void fitToTiles();
  // What the tiles need in height, row by row.
  [[nodiscard]] int gridHeight() const;

  QPointer<GroupCallSession> session_;
  const I18n& i18n_;
  MemberNameFn memberNameFn_;
  GroupTitleFn groupTitleFn_;
  AvatarBinder avatarBinder_;
  QLabel* titleLine_ = nullptr;
  QLabel* statusLine_ = nullptr;
  QLabel* noticeLine_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QTimer noticeTimer_;
  QWidget* tileGridWidget_ = nullptr;
  QGridLayout* tileGrid_ = nullptr;
  QHash<QString, QWidget*> buttonCells_;
  QHash<QString, QToolButton*> callButtons_;
  QStringList tileIdList_;
  QHash<QString, QString> tileStates_;
  QHash<QString, QLabel*> tileAvatars_;
  QSet<QString> videoUserIds_;
  int tileColumns_ = 2;
  int tileAvatarSize_ = 72;
  QTimer durationTimer_;
  CallRingSound ring_{this};
  bool shownOnce_ = false;
  int gridBuilds_ = 0;
};

}  // namespace pellumo::desktop
