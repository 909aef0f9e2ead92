// Arbitrary bytes as a picture from outside. Whatever the bytes, the reader answers with a result
// code, refuses every format but the raster ones, and never hands back a picture larger than asked.
#include "desktop/ui/picture_reader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace pellumo::desktop;
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);

    const PictureInfo probed = PictureReader::probe(&device);
    if (device.pos() != 0)
        std::abort();  // the probe keeps the device where it stood
    if (probed.ok() && probed.format != "png" && probed.format != "jpeg" && probed.format != "gif" &&
        probed.format != "webp" && probed.format != "bmp")
        std::abort();

    // The first byte picks the fit; the box is small, as an avatar's.
    PictureRequest request = PictureRequest::within(QSize(48, 32));
    if (size > 0 && (data[0] & 1))
        request.fit = PictureFit::Cover;
    PictureInfo info;
    const QImage image = PictureReader::read(&device, request, &info);
    if (image.isNull() != !info.ok())
        std::abort();
    if (info.ok() && info.result != probed.result)
        std::abort();
    if (!image.isNull()) {
        const QSize most = PictureReader::decodeSize(info, request);
        if (image.width() > most.width() || image.height() > most.height())
            std::abort();
    }
    (void)PictureReader::playable(info);
    return 0;
}
