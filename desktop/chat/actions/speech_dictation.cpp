/*
 * Gives voice typing an engine that refuses each start, and maps interface languages to recogniser
 * locales.
 */
#include "desktop/chat/actions/speech_dictation.h"

#include <QHash>

namespace pellumo::desktop {

SpeechDictation::SpeechDictation(QObject* parent) : QObject(parent) {}

bool SpeechDictation::isSupported() { return false; }

// Matches the whole string: "en" gives "en-US" and "pt" gives "pt-BR", but "en-GB" is not in the
// table and falls back to "zh-CN".
QString SpeechDictation::localeFor(const QString& language) {
    static const QHash<QString, QString> table = {
        {QStringLiteral("zh-CN"), QStringLiteral("zh-CN")}, {QStringLiteral("zh-TW"), QStringLiteral("zh-TW")},
        {QStringLiteral("en"), QStringLiteral("en-US")},    {QStringLiteral("vi"), QStringLiteral("vi-VN")},
        {QStringLiteral("th"), QStringLiteral("th-TH")},    {QStringLiteral("km"), QStringLiteral("km-KH")},
        {QStringLiteral("ms"), QStringLiteral("ms-MY")},    {QStringLiteral("fr"), QStringLiteral("fr-FR")},
        {QStringLiteral("de"), QStringLiteral("de-DE")},    {QStringLiteral("ar"), QStringLiteral("ar-SA")},
        {QStringLiteral("ja"), QStringLiteral("ja-JP")},    {QStringLiteral("ko"), QStringLiteral("ko-KR")},
        {QStringLiteral("es"), QStringLiteral("es-ES")},    {QStringLiteral("pt"), QStringLiteral("pt-BR")},
    };
    return table.value(language, QStringLiteral("zh-CN"));
}

// The signal is emitted inside the call, so the caller must have connected and set up its own
// state first. The listening flag stays false.
void SpeechDictation::start(const QString& language) {
    Q_UNUSED(language);
    emit failed(QStringLiteral("unavailable"));
}

// Emits no stopped signal, as no session can have begun.
void SpeechDictation::stop() {}

FnKeyMonitor::FnKeyMonitor(int mode, QObject* parent) : QObject(parent), mode_(mode) {}

bool FnKeyMonitor::isSupported() { return false; }

}  // namespace pellumo::desktop
