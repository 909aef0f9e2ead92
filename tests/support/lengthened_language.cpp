#include "tests/support/lengthened_language.h"

#include <QRegularExpression>

#include "desktop/ui/plural_forms.h"

namespace pellumo::desktop::test {
namespace {

// How much longer each word grows: what German and French need over English, about.
constexpr int kGrowthPercent = 40;

// Accented and wide forms of a to z: still read as the word they stand for.
const char16_t kLatinLower[] = u"åƀçđéƒĝĥîĵķļɱñöþǫŕšţûṽŵẋýž";
const char16_t kLatinUpper[] = u"ÅƁÇĐÉƑĜĤÎĴĶĻḾÑÖÞǪŔŠŢÛṼŴẊÝŽ";
// Arabic letters for a to z, which join into words of that script.
const char16_t kArabic[] = u"ابجدعفغهيجكلمنوبقرستوڤوخيز";

QChar mapped(QChar c, LengthenedScript script) {
  const char16_t u = c.unicode();
  const bool lower = u >= u'a' && u <= u'z';
  const bool upper = u >= u'A' && u <= u'Z';
  if (!lower && !upper) {
    if (script == LengthenedScript::Arabic) {
      if (u == u'?') return QChar(0x061F);
      if (u == u',') return QChar(0x060C);
      if (u == u';') return QChar(0x061B);
    }
    return c;
  }
  const int at = lower ? u - u'a' : u - u'A';
  if (script == LengthenedScript::Arabic) return QChar(kArabic[at]);
  return QChar(lower ? kLatinLower[at] : kLatinUpper[at]);
}

// A word of `letters`, each mapped, with some of them repeated so that it grows by the share above,
// the repeats spread evenly over it.
void appendWord(QString& out, QStringView letters, LengthenedScript script) {
  const qsizetype n = letters.size();
  const qsizetype extra = (n * kGrowthPercent + 99) / 100;
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = mapped(letters.at(i), script);
    out += c;
    if ((i + 1) * extra / n > i * extra / n) out += c;
  }
}

void appendLengthened(QString& out, QStringView text, LengthenedScript script) {
  qsizetype i = 0;
  while (i < text.size()) {
    if (!text.at(i).isLetter()) {
      out += mapped(text.at(i), script);
      ++i;
      continue;
    }
    qsizetype end = i;
    while (end < text.size() && text.at(end).isLetter()) ++end;
    appendWord(out, text.mid(i, end - i), script);
    i = end;
  }
}

}  // namespace

QString lengthenedText(const QString& text, LengthenedScript script) {
  if (text.isEmpty()) return text;
  static const QRegularExpression placeholder(QStringLiteral("\\{[A-Za-z0-9_]+\\}"));
  QString out = kLengthenedStart;
  out.reserve(text.size() * 2 + 2);
  qsizetype copied = 0;
  auto matches = placeholder.globalMatch(text);
  while (matches.hasNext()) {
    const auto match = matches.next();
    appendLengthened(out, QStringView(text).mid(copied, match.capturedStart() - copied), script);
    out += match.captured(0);
    copied = match.capturedEnd();
  }
  appendLengthened(out, QStringView(text).mid(copied), script);
  return out + kLengthenedEnd;
}

QHash<QString, QString> lengthenedTable(const QHash<QString, QString>& table, LengthenedScript script) {
  QHash<QString, QString> out;
  out.reserve(table.size());
  for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
    if (!hasPluralForms(it.value())) {
      out.insert(it.key(), lengthenedText(it.value(), script));
      continue;
    }
    // A counted text grows form by form.
    PluralForms forms = pluralForms(it.value());
    for (auto& form : forms) form.second = lengthenedText(form.second, script);
    out.insert(it.key(), storedPluralForms(forms));
  }
  return out;
}

}  // namespace pellumo::desktop::test
