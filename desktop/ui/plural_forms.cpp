/*
 * Picks the wording that fits a count and packs all wordings of a text into one string. ICU rules,
 * cached per language, turn a count into a category name; pluralForm then looks that name up in
 * the stored string. The packed string starts with a mark, which is how a text with forms is told
 * from a plain one, so both can sit in the same table.
 */
#include "desktop/ui/plural_forms.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <memory>

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

namespace pellumo::desktop {
namespace {

// A stored text with forms: the mark, then "category<sep>text" pairs joined. Private-use characters
// never stand in a translation.
constexpr char16_t kFormsMark = 0xE000;
constexpr char16_t kCategoryEnd = 0xE001;
constexpr char16_t kFormEnd = 0xE002;

const QStringList& categories() {
  static const QStringList names{QStringLiteral("zero"), QStringLiteral("one"), QStringLiteral("two"),
                                 QStringLiteral("few"),  QStringLiteral("many"), QStringLiteral("other")};
  return names;
}

// The rules of a language, read once: ICU builds them from its data on every call otherwise.
std::shared_ptr<const icu::PluralRules> rulesFor(const QString& language) {
  // Guards the cache and is held while ICU loads too, so two threads asking for a new language
  // build its rules once.
  static QMutex mutex;
  static QHash<QString, std::shared_ptr<const icu::PluralRules>> cache;
  const QMutexLocker lock(&mutex);
  if (const auto it = cache.constFind(language); it != cache.constEnd()) return *it;
  UErrorCode status = U_ZERO_ERROR;
  // ICU separates language and region with an underscore: "zh-CN" becomes "zh_CN".
  const icu::Locale locale(QString(language).replace(QLatin1Char('-'), QLatin1Char('_')).toLatin1().constData());
  std::shared_ptr<const icu::PluralRules> rules(icu::PluralRules::forLocale(locale, status));
  // A failure is cached as null as well, so it is not retried; callers must check for null and
  // fall back to "other".
  if (U_FAILURE(status)) rules.reset();
  cache.insert(language, rules);
  return rules;
}

}  // namespace

QString pluralCategory(const QString& language, qint64 count) {
  const std::shared_ptr<const icu::PluralRules> rules = rulesFor(language);
  if (!rules) return QStringLiteral("other");
  const icu::UnicodeString keyword = rules->select(static_cast<double>(count));
  // The length is passed because ICU's buffer need not end in a null character.
  const QString name = QString::fromUtf16(reinterpret_cast<const char16_t*>(keyword.getBuffer()), keyword.length());
  return isPluralCategory(name) ? name : QStringLiteral("other");
}

QStringList pluralCategories(const QString& language) {
  const std::shared_ptr<const icu::PluralRules> rules = rulesFor(language);
  if (!rules) return {QStringLiteral("other")};
  QStringList used;
  for (const QString& name : categories()) {
    if (rules->isKeyword(icu::UnicodeString::fromUTF8(name.toStdString()))) used.append(name);
  }
  return used;
}

bool isPluralCategory(const QString& name) { return categories().contains(name); }

std::optional<QString> storedPluralForms(const QJsonObject& forms) {
  PluralForms out;
  for (auto it = forms.constBegin(); it != forms.constEnd(); ++it) {
    if (!isPluralCategory(it.key()) || !it.value().isString()) return std::nullopt;
    out.append({it.key(), it.value().toString()});
  }
  // pluralForm falls back on "other", so an object without it, an empty one included, is refused.
  if (!forms.contains(QLatin1String("other"))) return std::nullopt;
  return storedPluralForms(out);
}

// Checks nothing: names and texts must not contain the separators, or pluralForms would split them
// in the wrong place.
QString storedPluralForms(const PluralForms& forms) {
  QString stored{QChar(kFormsMark)};
  for (qsizetype i = 0; i < forms.size(); ++i) {
    if (i > 0) stored += QChar(kFormEnd);
    stored += forms.at(i).first + QChar(kCategoryEnd) + forms.at(i).second;
  }
  return stored;
}

bool hasPluralForms(const QString& stored) { return !stored.isEmpty() && stored.at(0) == QChar(kFormsMark); }

PluralForms pluralForms(const QString& stored) {
  if (!hasPluralForms(stored)) return {};
  PluralForms forms;
  for (const QStringView form : QStringView(stored).mid(1).split(QChar(kFormEnd))) {
    const qsizetype end = form.indexOf(QChar(kCategoryEnd));
    // A piece without a separator is skipped, so a lone mark gives an empty list.
    if (end < 0) continue;
    forms.append({form.left(end).toString(), form.mid(end + 1).toString()});
  }
  return forms;
}

QString pluralForm(const QString& stored, const QString& category) {
  if (!hasPluralForms(stored)) return stored;
  const PluralForms forms = pluralForms(stored);
  QString other;
  for (const auto& [name, text] : forms) {
    if (name == category) return text;
    // Remembered in passing, since "other" may stand before the wanted category: asking for "few"
    // among "other" and "one" returns the "other" text.
    if (name == QLatin1String("other")) other = text;
  }
  return other;
}

}  // namespace pellumo::desktop
