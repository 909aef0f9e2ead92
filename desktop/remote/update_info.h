// One offer of a newer program build and the reader of the server's "latest" record.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace pellumo::desktop {

struct UpdateInfo {
    bool hasUpdate = false;
    bool force = false;     // mandatory: the dialog can neither be put off nor closed
    QString version;        // shown to the user
    qint64 build = 0;
    QString notes;          // plain text
    QString url;            // the installer
    QString sha256;         // lower-case hex of the installer

    friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// Reads the "data" of a latest-version reply: the offer itself or an object whose "latest" member
// is the offer. Empty without an update record. An offer whose address, hash or build is unusable
// comes back with hasUpdate and force cleared.
[[nodiscard]] std::optional<UpdateInfo> parseUpdateInfo(const QByteArray& data);

// The address is https (or http to this machine), the hash is 64 lower-case hex digits and the
// build is positive: only such an offer may be downloaded.
[[nodiscard]] bool isUsableOffer(const UpdateInfo& info);

}  // namespace pellumo::desktop

Q_DECLARE_METATYPE(pellumo::desktop::UpdateInfo)
