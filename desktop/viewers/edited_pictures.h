// Where the image viewer's edited copies go: a folder of the cache that only this user can enter,
// under unique names; copies older than a day are removed at start-up.
#pragma once

#include <QImage>
#include <QString>

namespace pellumo::desktop {

// The folder, made (0700) when missing; empty when it cannot be made.
[[nodiscard]] QString editedPicturesFolder();
// Writes the picture as a new PNG there; the path, or empty on failure.
[[nodiscard]] QString writeEditedPicture(const QImage& image);
// Removes the copies last written more than `maxAgeSeconds` ago; answers how many went.
int removeOldEditedPictures(qint64 maxAgeSeconds = 24 * 60 * 60);

}  // namespace pellumo::desktop
