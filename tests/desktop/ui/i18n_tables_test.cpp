/*
 * Compares the translation tables built into the program with the Chinese reference, language by
 * language. Tables are read from two resource folders, the main one and a pending one, and checked
 * for the same keys, non-empty texts and matching placeholders. A text may instead be an object of
 * plural forms, which is checked against the language's plural rules. One test also scans the
 * program's sources, so that keys with plural forms are not looked up without a count. The loops
 * cover the supported languages whose file exists, so guards make sure the lists are not empty.
 */
#include "desktop/ui/i18n.h"
#include "desktop/ui/languages.h"
#include "desktop/ui/plural_forms.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

// Checks the built-in translation tables against the zh-CN reference table.
// Readable QString values in failure messages.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace pellumo::desktop {
namespace {

// Pairs of a language code and the name that language gives itself. Entries without a built-in
// table are skipped by the test, so the list may run ahead of the tables.
const char* const kOwnNames[][2] = {
    {"zh-CN", "简体中文"}, {"zh-TW", "繁體中文"}, {"en", "English"},        {"ja", "日本語"},
    {"ko", "한국어"},      {"pt", "Português"},  {"es", "Español"},        {"de", "Deutsch"},
    {"fr", "Français"},   {"ar", "العربية"},    {"km", "ខ្មែរ"},            {"ms", "Bahasa Melayu"},
    {"th", "ไทย"},        {"vi", "Tiếng Việt"},
};

// A file that cannot be opened gives an empty object without a failure, so the caller has to
// notice it through its size or keys. Broken JSON is reported here.
QJsonObject readTable(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << path.toStdString() << ": " << error.errorString().toStdString();
    EXPECT_TRUE(doc.isObject()) << path.toStdString();
    return doc.object();
}

// Returns the names without braces as a set, so order and repetition do not matter: "{count} of
// {total}" and "{total}: {count}" give the same result. Translations are free to reorder their
// words.
QSet<QString> placeholders(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
    QSet<QString> names;
    auto it = pattern.globalMatch(text);
    while (it.hasNext())
        names.insert(it.next().captured(1));
    return names;
}

// The folder must end in a slash, as the file name is appended directly. The order is that of
// supportedLanguages(), and a table for a code outside that list is not looked at.
QStringList builtLanguages(const QString& dir)
{
    QStringList out;
    for (const QString& code : supportedLanguages()) {
        if (QFile::exists(dir + code + QStringLiteral(".json")))
            out << code;
    }
    return out;
}

// The categories a language's rules give the counts a page shows (0 to 1,000). French, Spanish and
// Portuguese have a further one for round millions, which falls back to their "other" form.
QSet<QString> countedCategories(const QString& language)
{
    QSet<QString> used;
    // Trying the counts themselves leaves out categories that exist in the rules but are not
    // reached up to 1,000. A language that treats these counts alike gives a set of one.
    for (qint64 count = 0; count <= 1000; ++count)
        used.insert(pluralCategory(language, count));
    return used;
}

// A text's forms: one for each category its language's rules give a count, each a text, and none its
// rules do not have; the "other" form with every placeholder of the reference, the others with some
// of them (Arabic writes "one subscriber" in words).
void expectForms(const QJsonObject& forms, const QSet<QString>& reference, const QString& language, const QString& what)
{
    const QStringList keys = forms.keys();
    const QSet<QString> names(keys.begin(), keys.end());
    const QStringList all = pluralCategories(language);
    // Set contains() tests for a subset here. Together the two checks allow a range: the
    // categories reached by counts up to 1,000 are required, further ones known to the language's
    // rules are optional, and others are refused.
    EXPECT_TRUE(names.contains(countedCategories(language))) << what.toStdString() << ": a count's form is missing";
    EXPECT_TRUE(QSet<QString>(all.begin(), all.end()).contains(names)) << what.toStdString() << ": a form its language's rules do not have";
    for (auto it = forms.constBegin(); it != forms.constEnd(); ++it) {
        // A form that is not a string becomes an empty text and fails the next check, so no
        // separate type check is needed.
        const QString text = it.value().toString();
        EXPECT_FALSE(text.trimmed().isEmpty()) << what.toStdString() << ": empty form " << it.key().toStdString();
        if (it.key() == QLatin1String("other")) {
            // For a reference with {count}, the "other" form must contain exactly {count}. Another
            // form may leave it out, but a name the reference lacks, such as {total}, fails.
            EXPECT_EQ(placeholders(text), reference) << what.toStdString() << ": placeholders of its other form";
        } else {
            EXPECT_TRUE(reference.contains(placeholders(text))) << what.toStdString() << ": placeholders of form " << it.key().toStdString();
        }
    }
}

// Walks the reference for missing or unsuitable texts, then the table for keys the reference does
// not have. Both directions are needed, as one alone would accept a table with too few or too many
// keys.
void expectSameShape(const QJsonObject& reference, const QJsonObject& table, const QString& what, const QString& language)
{
    for (auto it = reference.constBegin(); it != reference.constEnd(); ++it) {
        const auto value = table.value(it.key());
        const QString where = what + QLatin1Char(' ') + it.key();
        // Forms are compared with the placeholders of the reference's single text, so the
        // reference value has to be a plain string here.
        if (value.isObject()) {
            expectForms(value.toObject(), placeholders(it.value().toString()), language, where);
            continue;
        }
        // A missing key yields an undefined value, which is neither an object nor a string, so it
        // is reported here together with values of a wrong type.
        if (!value.isString()) {
            ADD_FAILURE() << what.toStdString() << " lacks a text for " << it.key().toStdString();
            continue;
        }
        const QString text = value.toString();
        EXPECT_FALSE(text.trimmed().isEmpty()) << what.toStdString() << ": empty " << it.key().toStdString();
        EXPECT_EQ(placeholders(text), placeholders(it.value().toString()))
            << what.toStdString() << ": placeholders of " << it.key().toStdString() << " in \""
            << text.toStdString() << "\"";
    }
    for (auto it = table.constBegin(); it != table.constEnd(); ++it)
        EXPECT_TRUE(reference.contains(it.key())) << what.toStdString() << " has an extra key " << it.key().toStdString();
}

TEST(I18nTables, ReferenceTableHoldsTheFullKeySet)
{
    const QJsonObject reference = readTable(QStringLiteral(":/i18n/zh-CN.json"));
    // The exact number is fixed on purpose of comparison: adding or removing a key in the
    // reference table means changing it here, and also the group count below if a first word
    // appears or disappears.
    EXPECT_EQ(reference.size(), 2016);
    QSet<QString> firstWords;
    for (auto it = reference.constBegin(); it != reference.constEnd(); ++it) {
        // A key needs at least two parts joined by dots: "app.name" matches, "app" does not.
        // Underscores are allowed anywhere, so a key like "_meta.language" passes too.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_]+(\\.[A-Za-z0-9_]+)+$")).match(it.key()).hasMatch())
            << it.key().toStdString();
        firstWords.insert(it.key().section(QLatin1Char('.'), 0, 0));
    }
    EXPECT_EQ(firstWords.size(), 83);
    EXPECT_EQ(reference.value(QStringLiteral("app.name")).toString(), QStringLiteral("Tessavo"));
    EXPECT_EQ(reference.value(QStringLiteral("error.1003")).toString(), QStringLiteral("服务器繁忙，请稍后再试"));
}

TEST(I18nTables, EveryBuiltInTableMatchesTheReference)
{
    const QJsonObject reference = readTable(QStringLiteral(":/i18n/zh-CN.json"));
    const QStringList languages = builtLanguages(QStringLiteral(":/i18n/"));
    // Without this guard an empty language list would let the loop below pass without checking a
    // table.
    ASSERT_TRUE(languages.contains(QStringLiteral("en")));
    for (const QString& code : languages) {
        const QJsonObject table = readTable(QStringLiteral(":/i18n/") + code + QStringLiteral(".json"));
        EXPECT_EQ(table.size(), reference.size()) << code.toStdString();
        expectSameShape(reference, table, code, code);
        EXPECT_EQ(table.value(QStringLiteral("app.name")).toString(), QStringLiteral("Tessavo")) << code.toStdString();
    }
}

// Every text with a count, in every language whose rules tell counts apart, has a form for each of
// its categories; in a language with one form for every count it stays one text.
TEST(I18nTables, EveryCountedTextHasTheFormsOfItsLanguage)
{
    const QStringList counted = {
        "login.resend_after", "privacy.months", "privacy.months_many", "error.2010_wait", "chat.new_messages",
        "chat.select_limit", "chat.forward_pick_limit", "chat.voice_countdown", "chat.save_selected_done",
        "chat.save_selected_pending", "chat.text_too_long", "chat.voice_a11y", "contacts.tags_limit",
        "contacts.manage_delete_confirm", "contacts.manage_failed", "contacts.friend_count", "group.added",
        "group.members_count", "group.member_count", "group.link_member_count", "notify.new_messages",
        "notify.channel_messages", "note.card_tasks", "note.card_files", "note.share_attachments", "note.share_locations",
        "discover.subscribers", "channel.subscribers", "notes.attachment_limit", "notes.location_limit", "search.hits_count",
        "channel.invite_used", "channel.invite_used_of", "coin.claimed_summary", "moments.minutes_ago", "moments.hours_ago",
        "moments.days_ago", "moments.new_notices", "moment.minutes_ago", "moment.hours_ago", "moment.notices_count",
        "folder.chats_hint", "applock.wrong", "applock.too_many", "applock.after_minutes", "applock.after_hours", "vip.months",
        "vip.months_many", "comment.count", "moment.audience_count", "chatlock.locked_wait", "me.feedback_hint",
        "me.feedback_too_long", "call.group_full_tip", "tray.unread", "call.group_ongoing", "chat.pin_count"};
    for (const QString& code : builtLanguages(QStringLiteral(":/i18n/"))) {
        const QJsonObject table = readTable(QStringLiteral(":/i18n/") + code + QStringLiteral(".json"));
        const QJsonObject pending = readTable(QStringLiteral(":/i18n_pending/") + code + QStringLiteral(".json"));
        // More than one category among the everyday counts means the texts must be objects of
        // forms; otherwise they must not be. The comparison below works in both directions, so
        // needless forms in a single-form language fail as well.
        const bool forms = countedCategories(code).size() > 1;
        for (const QString& key : counted) {
            EXPECT_EQ(table.value(key).isObject(), forms) << code.toStdString() << ' ' << key.toStdString();
        }
        EXPECT_EQ(pending.value(QStringLiteral("group.picked_count")).isObject(), forms) << code.toStdString();
    }
    // "{count} selected" agrees with its count in French, Spanish and Portuguese only.
    const QStringList agreeing = {"chat.selected_count", "contacts.manage_selected", "moment.images_count"};
    // The loop variable is a QString by value because the list holds plain C strings, which are
    // converted one at a time.
    for (const QString code : {"fr", "es", "pt"}) {
        const QJsonObject table = readTable(QStringLiteral(":/i18n/") + code + QStringLiteral(".json"));
        for (const QString& key : agreeing)
            EXPECT_TRUE(table.value(key).isObject()) << code.toStdString() << ' ' << key.toStdString();
    }
}

// Every text that has plural forms in some table is asked for with its count: asked without one it
// would show its "other" form for every count ("1 subscribers").
TEST(I18nTables, TextsWithFormsAreAskedWithTheirCount)
{
    QSet<QString> counted;
    // The keys of both folders and of all built languages go into one set. The calling code is the
    // same for every language, so a key with forms in a single table already has to be asked for
    // with its count.
    for (const QString& dir : {QStringLiteral(":/i18n/"), QStringLiteral(":/i18n_pending/")}) {
        for (const QString& code : builtLanguages(dir)) {
            const QJsonObject table = readTable(dir + code + QStringLiteral(".json"));
            for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
                if (it.value().isObject())
                    counted.insert(it.key());
            }
        }
    }
    // With no such keys the source scan below could not find anything, and the test would pass for
    // the wrong reason.
    ASSERT_FALSE(counted.isEmpty());
    // A key named right after a call of a plain lookup (tr, t or text) instead of trCount.
    static const QRegularExpression plainLookup(
        QStringLiteral(R"re(\b(?:tr|t|text)\(\s*(?:QStringLiteral|QLatin1String|u)?\(?\s*"([a-z0-9_.]+)")re"));
    // The path is fixed at build time, so the test reads the real source tree and needs it to be
    // present when it runs.
    QDirIterator files(QStringLiteral(PELLUMO_SOURCE_DIR "/desktop"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                       QDir::Files, QDirIterator::Subdirectories);
    int scanned = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        ++scanned;
        const QString source = QString::fromUtf8(file.readAll());
        // Searching the file as one text lets a call match when its key stands on the next line.
        // The pattern wants the bracket right after tr, t or text, so tr("chat.pin_count") is
        // found and trCount("chat.pin_count") is not.
        auto it = plainLookup.globalMatch(source);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            EXPECT_FALSE(counted.contains(match.captured(1)))
                << file.fileName().toStdString() << ':' << source.left(match.capturedStart()).count(QLatin1Char('\n')) + 1
                << " asks for " << match.captured(1).toStdString() << " without its count";
        }
    }
    // A wrong or moved folder would give few files or none and no failures; this lower bound turns
    // that into one.
    EXPECT_GT(scanned, 100);
}

TEST(I18nTables, OwnLanguageNames)
{
    const QStringList languages = builtLanguages(QStringLiteral(":/i18n/"));
    for (const auto& [code, name] : kOwnNames) {
        const QString language = QString::fromUtf8(code);
        if (!languages.contains(language))
            continue;
        const QJsonObject table = readTable(QStringLiteral(":/i18n/") + language + QStringLiteral(".json"));
        // The name is held in two places, the table's own entry and languageDisplayName(), and
        // both are compared with the list so they cannot drift apart.
        EXPECT_EQ(table.value(QStringLiteral("_meta.language")).toString(), QString::fromUtf8(name)) << code;
        EXPECT_EQ(languageDisplayName(language), QString::fromUtf8(name)) << code;
    }
}

TEST(I18nTables, PendingTablesHoldTheLaterAdditions)
{
    const QSet<QString> common = {
        "desktop.mobile",        "desktop.mobile_online",     "desktop.mobile_offline",
        "desktop.mobile_unknown", "desktop.file_helper",      "desktop.login_start",
        "desktop.login_start_failed", "desktop.login_account_required", "chat.import_from_phone",
        "chat.import_from_phone_hint", "chat.ocr_copy_full",  "menu.write_note",
        "group.picked_count",    "group.pick_finish",        "about.copyright",
    };
    // These three keys are expected in the pending table of a language unless it is in shortList.
    // That makes 15 + 3 = 18 keys for most codes and 15 for the four listed.
    const QSet<QString> alsoInMain = {"password.minimum_length", "group.sys.pinned", "group.sys.pinned_you"};
    const QSet<QString> shortList = {"ja", "ko", "pt", "es"};

    const QJsonObject reference = readTable(QStringLiteral(":/i18n_pending/zh-CN.json"));
    const QJsonObject mainReference = readTable(QStringLiteral(":/i18n/zh-CN.json"));
    for (const QString& code : builtLanguages(QStringLiteral(":/i18n/"))) {
        const QString path = QStringLiteral(":/i18n_pending/") + code + QStringLiteral(".json");
        ASSERT_TRUE(QFile::exists(path)) << code.toStdString();
        const QJsonObject table = readTable(path);
        QSet<QString> expected = common;
        if (!shortList.contains(code))
            expected.unite(alsoInMain);
        const QStringList keys = table.keys();
        // The sets must be equal, so a key that is missing and a key that is left over both fail.
        EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()), expected) << code.toStdString();
        for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
            const QString text = it.value().toString();
            // An object of forms reads as an empty string, so this check is for plain texts; the
            // forms are tested for emptiness in expectForms.
            if (!it.value().isObject()) {
                EXPECT_FALSE(text.trimmed().isEmpty()) << code.toStdString() << ' ' << it.key().toStdString();
            }
            // The source text comes from the pending reference, or from the main one if the key is
            // not there, so that placeholders are compared with a real text.
            const QString source = reference.contains(it.key()) ? reference.value(it.key()).toString()
                                                                : mainReference.value(it.key()).toString();
            if (it.value().isObject()) {
                expectForms(it.value().toObject(), placeholders(source), code, code + QLatin1Char(' ') + it.key());
                continue;
            }
            EXPECT_EQ(placeholders(text), placeholders(source)) << code.toStdString() << ' ' << it.key().toStdString();
        }
        // A common key may not exist in the main reference as well. Once such a key is moved
        // there, it has to leave the pending tables and the list above.
        for (const QString& key : common)
            EXPECT_FALSE(mainReference.contains(key)) << key.toStdString();
    }
}

}  // namespace
}  // namespace pellumo::desktop
