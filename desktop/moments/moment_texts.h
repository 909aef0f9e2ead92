// The moments feed's texts: a card's relative time, comment entries, notice rows, name lists, and
// the plain-text labels and button texts that keep user text from turning into markup or mnemonics.
#pragma once

#include <QString>
#include <QStringList>

class QLabel;
class QWidget;

namespace pellumo::desktop {

class I18n;
struct MomentNotice;

[[nodiscard]] QString momentRelativeTime(qint64 createdMs, qint64 nowMs, const I18n& i18n);
[[nodiscard]] QString commentLine(const QString& name, const QString& replyToName, const QString& text, const I18n& i18n);
[[nodiscard]] QString momentNoticeText(const MomentNotice& notice, const QString& name, const I18n& i18n);
// Joined the way the interface language joins names ("Cleo, Ada"; "Cleo，Ada" in Chinese).
[[nodiscard]] QString joinNames(const QStringList& names, const I18n& i18n);
// A word-wrapped plain-text label; right-aligned when the parent lays out right to left.
[[nodiscard]] QLabel* plainLabel(const QString& text, const QString& objectName, QWidget* parent);
// "&" doubled, so a button text made of user data shows as written and fires no mnemonic.
[[nodiscard]] QString buttonText(const QString& text);
// The first code point of the trimmed name in upper case; "?" for an empty name.
[[nodiscard]] QString momentInitial(const QString& name);
// The notices count as a badge shows it: "99+" from 100 on.
[[nodiscard]] QString noticeCountText(int count);

}  // namespace pellumo::desktop
