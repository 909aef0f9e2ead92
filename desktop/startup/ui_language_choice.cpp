/*
 * Picks the language code to load and obtains the server's suggestion. isIpLanguageEligible tells
 * whether to ask, fetchIpLanguage asks and filters the answer through parseLocaleReply, and
 * storeIpLanguage keeps it. chooseUiLanguage makes no request itself, so a fetched code has no
 * effect on it until stored. A pick by hand is checked before a suggestion is stored or handed
 * out.
 */
#include "desktop/startup/ui_language_choice.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include "desktop/host/answer_reader.h"
#include "desktop/host/network_guards.h"
#include "desktop/settings/settings_keys.h"
#include "desktop/settings/ui_language.h"
#include "desktop/ui/languages.h"

namespace pellumo::desktop {

namespace {

// The answer is a language code in a small envelope.
constexpr qint64 kMaxLocaleAnswerBytes = 64 * 1024;

}  // namespace

bool languageChosenManually(QSettings& settings) {
  // Either sign suffices: the flag still counts after the code was removed, and a stored code
  // counts without the flag.
  return settings.value(kUiLanguageManualKey).toBool() || !settings.value(kUiLanguageKey).toString().isEmpty();
}

bool isIpLanguageEligible(QSettings& settings, bool firstRun) {
  // The verdict is written on the first call and not revised. If that call has firstRun false, a
  // later one with true still gets false.
  if (!settings.contains(kUiIpEligibleKey)) {
    settings.setValue(kUiIpEligibleKey, firstRun && !languageChosenManually(settings));
  }
  // A stored suggestion ends the asking, while a failed request stores nothing and leaves the next
  // call free to try again.
  return settings.value(kUiIpEligibleKey).toBool() && !languageChosenManually(settings) &&
         settings.value(kUiIpLanguageKey).toString().isEmpty();
}

QString storedIpLanguage(QSettings& settings) {
  if (languageChosenManually(settings)) return QString();
  return settings.value(kUiIpLanguageKey).toString();
}

const QStringList& ipLanguageCodes() {
  static const QStringList codes = {
      QStringLiteral("zh-CN"), QStringLiteral("zh-TW"), QStringLiteral("en"), QStringLiteral("ar"),
      QStringLiteral("de"),    QStringLiteral("fr"),    QStringLiteral("km"), QStringLiteral("ms"),
      QStringLiteral("th"),    QStringLiteral("vi"),    QStringLiteral("ja"), QStringLiteral("ko"),
      QStringLiteral("pt"),    QStringLiteral("es")};
  return codes;
}

QString parseLocaleReply(const QByteArray& body) {
  const QJsonObject root = QJsonDocument::fromJson(body).object();
  // A missing or non-numeric "code" reads as -1 and is refused. Malformed JSON becomes an empty
  // object and ends here too.
  if (root.value(QStringLiteral("code")).toInt(-1) != 0) return QString();
  const QString language =
      root.value(QStringLiteral("data")).toObject().value(QStringLiteral("language")).toString();
  // The match is exact and case-sensitive: "zh-CN" passes, while "zh-cn" and "zh" give an empty
  // result.
  return ipLanguageCodes().contains(language) ? language : QString();
}

bool storeIpLanguage(QSettings& settings, const QString& code) {
  if (languageChosenManually(settings)) return false;
  if (!ipLanguageCodes().contains(code)) return false;
  settings.setValue(kUiIpLanguageKey, code);
  return true;
}

QString fetchIpLanguage(const QUrl& apiBase, int timeoutMs) {
  QNetworkAccessManager manager;
  refuseCookies(&manager);
  // The lookup sits at the root of the API host: the base URL's own path is replaced.
  QNetworkRequest request(apiBase.resolved(QUrl(QStringLiteral("/v1/app/locale"))));
  request.setTransferTimeout(timeoutMs);
  QNetworkReply* reply = manager.get(request);
  const AnswerReader answer(reply, kMaxLocaleAnswerBytes);

  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  timer.start(timeoutMs);
  // A reply that is already finished will not emit the signal again, so entering the loop would
  // wait out the whole timeout.
  if (!reply->isFinished()) loop.exec();

  QString language;
  // When the timer ended the loop the reply is still unfinished; it is aborted, and the caller
  // gets the same empty result as after a network error.
  if (!reply->isFinished() || reply->error() != QNetworkReply::NoError) {
    reply->abort();
  } else {
    language = parseLocaleReply(answer.take());
  }
  reply->deleteLater();
  return language;
}

QString chooseUiLanguage() {
  const QString saved = savedUiLanguage();
  if (!saved.isEmpty()) return saved;
  QSettings settings;
  const QString suggested = storedIpLanguage(settings);
  if (!suggested.isEmpty()) return suggested;
  return normalizeUiLanguage(QLocale::system().uiLanguages());
}

}  // namespace pellumo::desktop
