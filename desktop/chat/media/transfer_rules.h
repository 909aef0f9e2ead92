// What the binder decides about finished and failed transfers, as plain functions.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <vector>

#include "desktop/host/upload_job.h"

namespace pellumo {
struct PendingUpload;
}

namespace pellumo::desktop {

class I18n;

inline constexpr int kTokenRejectedCode = 2001;

// 2001: the transfer is held until the token is refreshed, then tried again.
[[nodiscard]] bool isTokenRejected(int code);

// The code a held upload fails with when the refresh fails: -1 without network, else 2001.
[[nodiscard]] int heldUploadFailureCode(bool networkError);

// No permission (1004), expired or cleared (6003): opening or a refresh does not try again.
[[nodiscard]] bool isFinalDownloadFailure(int code);

// An upload is re-submitted only when it is not running (uploader percent -1): re-submitting a
// running one would start it over.
[[nodiscard]] bool shouldResubmitUpload(int uploadPercent);

// The job of a stored pending upload: the path's file name when the name is empty, the content
// type the MIME database finds when the type is empty, "chat" when the purpose is empty.
[[nodiscard]] UploadJob uploadJobFor(const PendingUpload& pending);

// The jobs to submit when uploads resume: every stored pending upload whose key the uploader does
// not run now (`percentOf` answers -1); unset `percentOf` submits all.
[[nodiscard]] QList<UploadJob> uploadsToResubmit(const std::vector<PendingUpload>& pending,
                                                 const std::function<int(const QString& key)>& percentOf);

// A row's download line: the percent while downloading (0 and up), the failure text after a
// failure, else empty. `failureCode` is read only when `failed` is true.
[[nodiscard]] QString downloadStatusText(const I18n& i18n, int percent, bool failed, int failureCode);

}  // namespace pellumo::desktop
