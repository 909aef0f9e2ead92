#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QtGlobal>

namespace pellumo::desktop {

// One row of a chat's message list: a plain value record built from one stored message (or a
// local tip). It carries everything the row widget draws, so the view never reads the store or
// the wire message. All strings are plain text, never markup.
struct MessageItem {
  // Row identity across reloads: the client message id, else "seq:<seq>"; a tip's id for tips.
  QString key;
  // Sequence in the conversation; 0 while not acknowledged.
  quint64 seq = 0;
  // The sender is the signed-in user.
  bool mine = false;
  // Name above the bubble; only for other users' messages in groups.
  QString senderName;
  // Group member names switched off for this group.
  bool hideSenderName = false;
  QString senderId;
  // For my message refused because a friend request is needed: the one-to-one peer's id.
  QString friendVerifyPeer;
  // For my recalled text message: its text before the recall (the re-edit action).
  QString reeditText;
  // A voice message has been played; others' voice rows show the unplayed dot while false.
  bool voicePlayed = false;
  // Extra line under the bubble: voice transcript or text translation, or their status hint.
  QString transcript;
  // `transcript` is a status hint (muted, not selectable), not content.
  bool transcriptHint = false;
  // This voice message is playing now.
  bool voicePlaying = false;
  // Main text: message text, card first line, file name, recall note, system notice, tip text,
  // or the preview text of a type without its own bubble.
  QString text;
  bool edited = false;
  // Drawn as a centred note line instead of a bubble: recalled messages, system notices, tips.
  bool recalled = false;
  qint64 sendTimeMs = 0;
  // Delivery: 0 sending, 1 sent, 2 delivered, 3 read, 4 failed.
  int state = 1;
  // Bubble kind: 0 text, 1 image, 2 file, 3 merged record, 4 voice, 5 video, 6 coin card,
  // 7 note card, 8 location card, 9 call record, 10 link card.
  int kind = 0;
  // Local media file when it exists; a link card's cached preview image.
  QString localPath;
  // Second line of a file row or card.
  QString detail;
  // On-screen media box: fitted thumbnail size; for voice only the width.
  QSize displaySize{0, 0};
  // Upload progress of my media message; -1 = no upload known.
  int uploadPercent = -1;
  // Status of a media message whose file is not on disk (downloading, failed).
  QString downloadText;
  // Quoted message's sequence; non-zero makes the quote clickable.
  quint64 quoteSeq = 0;
  QString quoteText;
  bool forwardable = false;
  bool translatable = false;
  // A coin card reached a settled state.
  bool coinDone = false;
  // A coin card is a red packet (else a transfer).
  bool redPacket = false;
  QImage thumbnail;
  // A video's duration caption.
  QString durationText;
  bool videoCall = false;
  bool missedCall = false;

  enum Kind {
    KindText = 0,
    KindImage = 1,
    KindFile = 2,
    KindMerged = 3,
    KindVoice = 4,
    KindVideo = 5,
    KindCoin = 6,
    KindNote = 7,
    KindLocation = 8,
    KindCall = 9,
    KindLink = 10,
  };

  enum State {
    StateSending = 0,
    StateSent = 1,
    StateDelivered = 2,
    StateRead = 3,
    StateFailed = 4,
  };

  // Reconciliation compares rows to skip unchanged ones; images compare by cache key.
  friend bool operator==(const MessageItem& a, const MessageItem& b) {
    return a.key == b.key && a.seq == b.seq && a.mine == b.mine && a.senderName == b.senderName &&
           a.hideSenderName == b.hideSenderName && a.senderId == b.senderId &&
           a.friendVerifyPeer == b.friendVerifyPeer && a.reeditText == b.reeditText &&
           a.voicePlayed == b.voicePlayed && a.transcript == b.transcript &&
           a.transcriptHint == b.transcriptHint && a.voicePlaying == b.voicePlaying &&
           a.text == b.text && a.edited == b.edited && a.recalled == b.recalled &&
           a.sendTimeMs == b.sendTimeMs && a.state == b.state && a.kind == b.kind &&
           a.localPath == b.localPath && a.detail == b.detail && a.displaySize == b.displaySize &&
           a.uploadPercent == b.uploadPercent && a.downloadText == b.downloadText &&
           a.quoteSeq == b.quoteSeq && a.quoteText == b.quoteText &&
           a.forwardable == b.forwardable && a.translatable == b.translatable &&
           a.coinDone == b.coinDone && a.redPacket == b.redPacket &&
           a.thumbnail.cacheKey() == b.thumbnail.cacheKey() && a.durationText == b.durationText &&
           a.videoCall == b.videoCall && a.missedCall == b.missedCall;
  }
  friend bool operator!=(const MessageItem& a, const MessageItem& b) { return !(a == b); }
};

using MessageItems = QList<MessageItem>;

}  // namespace pellumo::desktop
