/*
 * Supplies the fixed contents that the demonstration mode puts on screen: conversation lists, chat
 * messages, banners, people to pick and one painted picture. Small local helpers fill the fields
 * that entries have in common, and the public functions then set what makes a single entry
 * different. demoConversationsFor chooses a list by data set number. The parts are tied together
 * by literal ids, names and message keys, so a change to one usually needs its counterpart changed
 * too. Send times come from the caller, so nothing here reads the clock.
 */
#include "desktop/app/demo/demo_data.h"

#include <QColor>
#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>

namespace pellumo::desktop {

namespace {

// Built-in texts go through the translation function but no catalogue is installed for them.
QString t(const char* text) { return QCoreApplication::translate("Demo", text); }

// The id is read as Latin-1 and must stay plain ASCII, while title and preview are QStrings
// because they hold Chinese text. Fields not set here keep the defaults of ConversationItem.
ConversationItem row(const char* id, const QString& title, const QString& preview = QString()) {
  ConversationItem item;
  item.id = QString::fromLatin1(id);
  item.title = title;
  item.preview = preview;
  return item;
}

// Every message counts as sent, incoming ones too. The caller picks key and seq and must not
// repeat either within one chat.
MessageItem message(const char* key, quint64 seq, bool mine, qint64 sendTimeMs, int kind, const QString& text) {
  MessageItem item;
  item.key = QString::fromLatin1(key);
  item.seq = seq;
  item.mine = mine;
  item.sendTimeMs = sendTimeMs;
  item.state = MessageItem::StateSent;
  item.kind = kind;
  item.text = text;
  return item;
}

// The number becomes the id, so 7 gives "d7".
PickerEntry candidate(int n, const QString& name, const char* pinyin, const char* abbr) {
  return PickerEntry{QStringLiteral("d%1").arg(n), name, QString::fromLatin1(pinyin), QString::fromLatin1(abbr)};
}

}  // namespace

QList<ConversationItem> demoConversations() {
  QList<ConversationItem> rows;
  ConversationItem first = row("s_10_20", demoFirstPersonName(), t("晚上吃什么？"));
  first.unread = 3;
  first.pinned = true;
  rows << first;
  ConversationItem group = row("g_1001", t("产品讨论群"), t("[图片]"));
  group.unread = 12;
  group.muted = true;
  rows << group;
  ConversationItem channel = row("c_2001", t("Tessavo官方频道"), t("新版本已发布"));
  channel.time_text = QStringLiteral("09:30");
  channel.locked = true;
  rows << channel;
  ConversationItem failed = row("s_10_30", t("陈思远"), t("好的，明天见"));
  failed.marked_unread = true;
  failed.send_state = 2;
  rows << failed;
  ConversationItem sending = row("s_10_31", t("王可欣"), t("马上到"));
  sending.send_state = 0;
  rows << sending;
  return rows;
}

// The file helper's id is spelled out here and must equal kDemoFileHelperId, because data set 4
// opens that conversation. Its row has no preview, in keeping with the empty chat shown for it.
QList<ConversationItem> secondDemoConversations() {
  QList<ConversationItem> rows;
  ConversationItem first = row("s_10_40", t("赵一鸣"), t("周六几点出发？"));
  first.unread = 1;
  first.time_text = QStringLiteral("10:21");
  rows << first;
  rows << row("s_10_10", t("文件传输助手"));
  rows << row("s_10_41", t("孙悦"));
  rows << row("s_10_42", t("周子涵"));
  rows << row("g_1002", t("周末爬山小分队"));
  rows << row("s_10_43", t("吴昊天"));
  ConversationItem muted = row("g_1003", t("小区业主交流群"));
  muted.muted = true;
  rows << muted;
  rows << row("g_1004", t("公司同事群"));
  rows << row("s_10_44", t("郑佳怡"));
  return rows;
}

// The preview stands for a picture because the last message of demoFileHelperMessages is one.
ConversationItem demoFileHelperRow() { return row(kDemoFileHelperId, t("文件传输助手"), t("[图片]")); }

// Set 4 replaces the list. Sets 2, 3 and 5 add the file helper as a sixth row, and any other
// number, 0 included, gives the five basic rows. The same three numbers are tested by
// showsFileHelper in demo_mode.cpp, so change both together.
QList<ConversationItem> demoConversationsFor(int dataSet) {
  if (dataSet == 4) return secondDemoConversations();
  QList<ConversationItem> rows = demoConversations();
  if (dataSet == 2 || dataSet == 3 || dataSet == 5) rows << demoFileHelperRow();
  return rows;
}

QString demoFirstPersonName() { return t("林晓雨"); }

MessageItems demoFirstChatMessages(qint64 sendTimeMs) {
  MessageItem theirs = message("demo_1", 1, false, sendTimeMs, MessageItem::KindText, t("晚上吃什么？"));
  // The sender matches the last part of the conversation id "s_10_20". The user's own message is
  // marked by `mine` and gets no sender id.
  theirs.senderId = QStringLiteral("20");
  return {theirs, message("demo_2", 2, true, sendTimeMs, MessageItem::KindText, t("火锅吧"))};
}

// All five messages share one send time, so only seq, 1 to 5, tells their order. The transcript
// flag affects the fourth message alone.
MessageItems demoFileHelperMessages(qint64 sendTimeMs, bool withTranscript, const QString& picturePath) {
  MessageItems items;
  items << message("demo_m1", 1, true, sendTimeMs, MessageItem::KindText, t("下午三点开会"));
  MessageItem file = message("demo_m2", 2, true, sendTimeMs, MessageItem::KindFile, t("项目计划书_第二版.pdf"));
  file.detail = QStringLiteral("1.2M");
  items << file;
  MessageItem longVoice = message("demo_m3", 3, true, sendTimeMs, MessageItem::KindVoice, QStringLiteral("0:12"));
  // Voice rows fix only a width. Both widths equal 60 plus 8 per second: 60 + 12 * 8 = 156 here
  // and 60 + 3 * 8 = 84 for the short one.
  longVoice.displaySize = QSize(156, 0);
  items << longVoice;
  MessageItem shortVoice = message("demo_m4", 4, true, sendTimeMs, MessageItem::KindVoice, QStringLiteral("0:03"));
  shortVoice.displaySize = QSize(84, 0);
  if (withTranscript) shortVoice.transcript = t("好的，我马上到");
  items << shortVoice;
  MessageItem picture = message("demo_m5", 5, true, sendTimeMs, MessageItem::KindImage, QString());
  picture.localPath = picturePath;
  // A quarter of the size drawDemoPicture paints: 448 / 4 = 112 and 984 / 4 = 246. Keep the ratio
  // if either size changes, or the picture no longer fits its frame.
  picture.displaySize = QSize(112, 246);
  items << picture;
  return items;
}

QImage drawDemoPicture() {
  QImage image(448, 984, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 0, image.height());
  gradient.setColorAt(0, QColor(QStringLiteral("#5B6B82")));
  gradient.setColorAt(1, QColor(QStringLiteral("#9AA7B8")));
  // A new QImage holds undefined pixels, so the gradient has to cover the whole area before the
  // translucent cards are blended onto it.
  painter.fillRect(image.rect(), gradient);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, 70));
  // The cards leave 40 pixels on both sides (40 + 368 + 40 = 448). They start 200 apart and are
  // 140 high, which leaves gaps of 60.
  for (const int y : {120, 320, 520, 720}) painter.drawRoundedRect(QRectF(40, y, 368, 140), 16, 16);
  return image;
}

QList<RemoteBanner> demoBanners() {
  return {
      RemoteBanner{QStringLiteral("demo_info"), QStringLiteral("info"), t("新版本已发布，点击查看更新内容"),
                   QStringLiteral("https://pellumo.com"), 0},
      RemoteBanner{QStringLiteral("demo_warn"), QStringLiteral("warn"),
                   t("今晚 2 点维护 10 分钟，期间可能收不到消息"), QString(), 0},
      RemoteBanner{QStringLiteral("demo_critical"), QStringLiteral("critical"), t("部分地区消息延迟，正在处理"),
                   QString(), 0},
  };
}

// The Chinese names carry their full pinyin and the initials of its syllables, the Latin ones a
// single initial. The last entry is an emoji with nothing to spell, so both of its search texts
// are empty.
QList<PickerEntry> demoGroupCandidates() {
  return {
      candidate(1, t("张伟"), "zhangwei", "zw"),       candidate(2, t("王芳"), "wangfang", "wf"),
      candidate(3, t("李娜"), "lina", "ln"),           candidate(4, t("刘洋"), "liuyang", "ly"),
      candidate(5, t("陈静"), "chenjing", "cj"),       candidate(6, t("杨帆"), "yangfan", "yf"),
      candidate(7, t("黄磊"), "huanglei", "hl"),       candidate(8, t("赵敏"), "zhaomin", "zm"),
      candidate(9, t("周婷"), "zhouting", "zt"),       candidate(10, t("徐明"), "xuming", "xm"),
      candidate(11, QStringLiteral("Alice"), "alice", "a"), candidate(12, QStringLiteral("Oliver"), "oliver", "o"),
      candidate(13, QStringLiteral("🙂"), "", ""),
  };
}

// The list is built on the first call and kept for the life of the program, so the reference stays
// valid. It has nine names, as many as the largest count demoGroupMemberCount returns, so an index
// below a group's count stays inside it.
const QStringList& demoMemberNames() {
  static const QStringList names = {
      t("张伟"), t("王芳"), t("李娜"), t("刘洋"), t("陈静"), t("杨帆"),
      QStringLiteral("🇨🇳") + t("黄磊"), QStringLiteral("🧑🏽‍💻") + t("周婷"), t("徐明")};
  return names;
}

// The ids are those of the group rows in the two conversation lists. A group row added there needs
// a line here, or it counts as having no members.
int demoGroupMemberCount(const QString& groupId) {
  if (groupId == QLatin1String("g_1001")) return 9;
  if (groupId == QLatin1String("g_1002")) return 3;
  if (groupId == QLatin1String("g_1003")) return 5;
  if (groupId == QLatin1String("g_1004")) return 4;
  return 0;
}

}  // namespace pellumo::desktop
