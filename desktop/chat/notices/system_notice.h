// System notices (group events, friend additions, pats, wallet notices) turned into one sentence of
// the interface language. Stateless functions over the translation tables.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace pellumo::desktop {

class I18n;

// Display name of a user id as the caller knows it. Callers answer youWord() for the signed-in
// user and the "conv.title.user" text when they know nothing.
using NoticeNameResolver = std::function<QString(const QString& userId)>;

// The sentence of a notice; the fallback text whenever the notice cannot be rendered.
[[nodiscard]] QString renderSystemNotice(const I18n& i18n, const QString& key, const QHash<QString, QString>& params,
                                         const QString& fallback, const NoticeNameResolver& nameOf,
                                         const QString& selfId);

// The sentence of a "chat.pat" notice.
[[nodiscard]] QString renderPatNotice(const I18n& i18n, const QHash<QString, QString>& params,
                                      const NoticeNameResolver& nameOf, const QString& selfId);

// The key to render: the variant addressed to the signed-in user where one exists. May rewrite
// "user_ids" of `params` (the invitation that names the user among others).
[[nodiscard]] QString noticeVariantKey(const QString& key, QHash<QString, QString>& params, const QString& selfId);

// Every user id the parameters refer to, in a fixed order, duplicates kept.
[[nodiscard]] QStringList noticeUserIds(const QHash<QString, QString>& params);

// "chat.you" with its first letter in lower case: the signed-in user inside a sentence.
[[nodiscard]] QString youWord(const I18n& i18n);

// The resolver's name, else the name carried in the notice under `carriedKey`, else `genericName`.
[[nodiscard]] QString pickDisplayName(const NoticeNameResolver& nameOf, const QHash<QString, QString>& params,
                                      const QString& genericName, const QString& userId, const QString& carriedKey);

// The value under `key`, or an empty text.
[[nodiscard]] QString noticeParam(const QHash<QString, QString>& params, const QString& key);

}  // namespace pellumo::desktop
