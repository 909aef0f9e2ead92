#include "desktop/moments/moment_texts.h"

#include <QDateTime>
#include <QLabel>

#include "desktop/moments/moment_records.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

constexpr qint64 kMinuteMs = 60000;
constexpr qint64 kHourMs = 3600000;

}  // namespace

QString momentRelativeTime(qint64 createdMs, qint64 nowMs, const I18n& i18n) {
  const qint64 d = nowMs - createdMs;
  if (d < kMinuteMs) return i18n.tr(QStringLiteral("moment.just_now"));
  if (d < kHourMs)
    return i18n.tr(QStringLiteral("moment.minutes_ago"), {{QStringLiteral("n"), QString::number(d / kMinuteMs)}});
  const QDateTime created = QDateTime::fromMSecsSinceEpoch(createdMs);
  const QDate createdDate = created.date();
  const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).date();
  if (createdDate == today)
    return i18n.tr(QStringLiteral("moment.hours_ago"), {{QStringLiteral("n"), QString::number(d / kHourMs)}});
  if (createdDate == today.addDays(-1)) return i18n.tr(QStringLiteral("moment.yesterday"));
  return created.toString(createdDate.year() == today.year() ? QStringLiteral("M-d") : QStringLiteral("yyyy-M-d"));
}

QString commentLine(const QString& name, const QString& replyToName, const QString& text, const I18n& i18n) {
  const QString head = replyToName.isEmpty()
                           ? name
                           : i18n.tr(QStringLiteral("comment.head_reply"),
                                     {{QStringLiteral("name"), name}, {QStringLiteral("to"), replyToName}});
  return head + QChar(0xFF1A) + text;
}

QString momentNoticeText(const MomentNotice& notice, const QString& name, const I18n& i18n) {
  if (notice.type == QLatin1String("like"))
    return i18n.tr(QStringLiteral("moment.notice_like"), {{QStringLiteral("name"), name}});
  return i18n.tr(notice.isReply ? QStringLiteral("moment.notice_reply") : QStringLiteral("moment.notice_comment"),
                 {{QStringLiteral("name"), name}, {QStringLiteral("text"), notice.text}});
}

QString joinNames(const QStringList& names) { return names.join(QChar(0xFF0C)); }

QLabel* plainLabel(const QString& text, const QString& objectName, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setObjectName(objectName);
  label->setWordWrap(true);
  if (parent && parent->layoutDirection() == Qt::RightToLeft)
    label->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
  return label;
}

QString buttonText(const QString& text) {
  QString escaped = text;
  return escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString momentInitial(const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("?");
  const int length = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
  return trimmed.left(length).toUpper();
}

QString noticeCountText(int count) {
  return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

}  // namespace pellumo::desktop
