// Items and generated media files for the message list tests.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QtEndian>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/chat/items/message_item.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/ui/i18n.h"
#include "tests/support/english_texts.h"
#include "tests/support/mjpeg_avi.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop::test {

// Fills just the fields that the tests' rows have in common; paths, sizes, states and names are
// left for the caller to set. The sender follows from `mine`, so the messages of each side share
// one sender id.
inline MessageItem item(const QString& key, quint64 seq, qint64 timeMs, bool mine = false, int kind = 0,
                        const QString& text = QStringLiteral("hello")) {
    MessageItem m;
    m.key = key;
    m.seq = seq;
    m.sendTimeMs = timeMs;
    m.mine = mine;
    m.kind = kind;
    m.text = text;
    m.senderId = mine ? QStringLiteral("1001") : QStringLiteral("2002");
    return m;
}

// Creates the folder if needed and leaves existing content in place, so tests that use the same
// name share files. Tests that may run at the same time need different names.
inline QString testDir(const QString& name) {
    const QString dir = qEnvironmentVariable("PELLUMO_TEST_TMP", QDir::tempPath()) + QStringLiteral("/chat-list-") + name;
    QDir().mkpath(dir);
    return dir;
}

// An English I18n from the built-in tables.
inline const I18n& englishI18n() { return englishTexts(); }

// The height is divided as an integer and the blue part takes the remainder, so no white row is
// left between them. For 90 rows that is 22 red and 68 blue.
inline QImage patternImage(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // Red marks the top edge, so orientation is visible in the decoded image.
    p.fillRect(0, 0, w, h / 4, Qt::red);
    p.fillRect(0, h / 4, w, h - h / 4, Qt::blue);
    return image;
}

// A JPEG whose EXIF orientation says "rotate 90° clockwise to display".
inline QByteArray jpegWithOrientation(const QImage& image, quint16 orientation) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    // Start of a big-endian TIFF block whose directory follows at offset 8. The length is given
    // explicitly because the data contains zero bytes, at which a plain string would end.
    QByteArray tiff("MM\0*\0\0\0\x08", 8);
    auto be16 = [](QByteArray& b, quint16 v) { b.append(char(v >> 8)).append(char(v & 0xff)); };
    auto be32 = [](QByteArray& b, quint32 v) { for (int s = 24; s >= 0; s -= 8) b.append(char((v >> s) & 0xff)); };
    // A directory with one entry: tag 0x0112 (orientation), type 3 (16-bit), count 1. The value
    // sits at the front of a four-byte field, so two zero bytes pad it, and the final 32-bit zero
    // says that no other directory follows.
    be16(tiff, 1);
    be16(tiff, 0x0112);
    be16(tiff, 3);
    be32(tiff, 1);
    be16(tiff, orientation);
    be16(tiff, 0);
    be32(tiff, 0);
    QByteArray app1("\xFF\xE1", 2);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The segment length includes its own two bytes but not the marker. The TIFF block has 8 + 2 +
    // 12 + 4 = 26 bytes and the Exif prefix 6, so 34 is written.
    be16(app1, quint16(payload.size() + 2));
    app1 += payload;
    // The segment goes right after the two-byte start marker, where readers look for Exif data.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// A GIF with `frames` frames of 4 × 4 pixels (LZW with a clear code every two pixels).
inline QByteArray gifFrames(int frames) {
    QByteArray g("GIF89a");
    auto le16 = [&g](quint16 v) { g.append(char(v & 0xff)).append(char(v >> 8)); };
    le16(4);
    le16(4);
    g.append(char(0x81)).append(char(0)).append(char(0));  // global table of 4 colours
    const char palette[] = {'\xff', '\0', '\0', '\0', '\0', '\xff', '\0', '\xff', '\0', '\xff', '\xff', '\xff'};
    g.append(palette, 12);
    // The looping block is written for several frames only, so a single-frame file carries no sign
    // of animation.
    if (frames > 1) {
        g.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\0\0\0", 19);
    }
    for (int f = 0; f < frames; ++f) {
        g.append("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);  // 100 ms
        g.append(char(0x2C));
        le16(0);
        le16(0);
        le16(4);
        le16(4);
        g.append(char(0));
        g.append(char(2));  // minimum code size
        QByteArray bits;
        quint32 acc = 0;
        int n = 0;
        // Appends one 3-bit code, lowest bits first, as GIF requires. Full bytes move to `bits`
        // and up to seven bits wait in `acc` for the next code.
        auto put = [&](int code) {
            acc |= quint32(code) << n;
            n += 3;
            while (n >= 8) {
                bits.append(char(acc & 0xff));
                acc >>= 8;
                n -= 8;
            }
        };
        for (int i = 0; i < 16; ++i) {
            // With a minimum code size of 2, code 4 clears the table and code 5 ends the data.
            // Clearing before every second pixel keeps the table from growing, so the codes stay 3
            // bits wide throughout.
            if (i % 2 == 0) put(4);
            put(f % 4);
        }
        put(5);
        // Writes out the bits left over. The 8 clears, 16 pixels and 1 end code make 75 bits, so
        // nine full bytes and a tenth with the last three bits.
        if (n > 0) bits.append(char(acc & 0xff));
        // Ten bytes fit in one sub-block, whose length must fit in a byte. The zero after the data
        // closes the chain of sub-blocks.
        g.append(char(bits.size()));
        g.append(bits);
        g.append(char(0));
    }
    g.append(char(0x3B));
    return g;
}

// Replaces any earlier content under that name. The file is closed when the function returns, so
// callers can read it straight away; the folder must already exist.
inline QString writeFile(const QString& dir, const QString& name, const QByteArray& data) {
    const QString path = dir + u'/' + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(data);
    return path;
}

// A fixed afternoon, well before the lists' fixed clock.
inline constexpr qint64 kListBase = 1'750'000'000'000;

// A shown 600×500 message list whose clock stands an hour after `kListBase`.
class ShownListTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtApp();
        view = std::make_unique<MessageListView>(englishI18n());
        view->setClock([] { return kListBase + 3'600'000; });
        view->resize(600, 500);
        view->show();
        settle();
    }
    // Runs more than one round because handling events can post further ones, for example a layout
    // that leads to a paint.
    void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    // Created in SetUp after the application object, since a widget cannot exist without one, and
    // destroyed with the fixture.
    std::unique_ptr<MessageListView> view;
};

}  // namespace pellumo::desktop::test
