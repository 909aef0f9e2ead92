/*
 * Turns feed data into the words the widgets show: sentences come from the interface language's
 * templates, and names and texts set inside them are wrapped in a direction run of their own. The
 * label and button helpers then carry such text without Qt reading markup or shortcuts into it. No
 * function keeps state between calls.
 */
#include "desktop/moments/moment_texts.h"

#include <QLabel>

#include "desktop/moments/moment_clock.h"
#include "desktop/moments/moment_records.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/reading_direction.h"

namespace pellumo::desktop {

QString momentRelativeTime(qint64 createdMs, qint64 nowMs, const I18n& i18n) {
  MomentClock clock;
  clock.setNow(nowMs);
  return clock.relativeTime(createdMs, i18n);
}

// Names and texts from outside are isolated where they are set into a line: each reads in its own
// direction, and the line takes its own from its first letters (the author's name, or the words of
// the interface's sentence around the names).
QString commentLine(const QString& name, const QString& replyToName, const QString& text, const I18n& i18n) {
  const QString head = replyToName.isEmpty()
                           ? name
                           : i18n.tr(QStringLiteral("comment.head_reply"), {{QStringLiteral("name"), ownDirectionRun(name)},
                                                                            {QStringLiteral("to"), ownDirectionRun(replyToName)}});
  return head + i18n.tr(QStringLiteral("common.colon")) + ownDirectionRun(text);
}

QString momentNoticeText(const MomentNotice& notice, const QString& name, const I18n& i18n) {
  // A type other than "like" is worded as a comment or a reply, as isReply says.
  if (notice.type == QLatin1String("like"))
    return i18n.tr(QStringLiteral("moment.notice_like"), {{QStringLiteral("name"), ownDirectionRun(name)}});
  return i18n.tr(notice.isReply ? QStringLiteral("moment.notice_reply") : QStringLiteral("moment.notice_comment"),
                 {{QStringLiteral("name"), ownDirectionRun(name)}, {QStringLiteral("text"), ownDirectionRun(notice.text)}});
}

QString joinNames(const QStringList& names, const I18n& i18n) { return names.join(i18n.tr(QStringLiteral("common.comma"))); }

QLabel* plainLabel(const QString& text, const QString& objectName, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Set before the text: under QLabel's default AutoText a name like "<b>Ada</b>" would show as
  // bold markup.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setObjectName(objectName);
  label->setWordWrap(true);
  // AlignAbsolute pins the side; without it Qt mirrors AlignRight to the left for right-to-left
  // text.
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
  // A character outside the basic plane, such as most emoji, takes two QChars; cutting after one
  // would leave half a pair.
  const int length = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
  return trimmed.left(length).toUpper();
}

// A count stopped at Moments::kNoticeCountCap, 100, already reads "99+".
QString noticeCountText(int count) {
  return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

}  // namespace pellumo::desktop
