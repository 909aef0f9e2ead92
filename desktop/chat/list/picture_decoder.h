// Camera-sized pictures of message rows decoded on the shared picture workers at the size they are
// shown.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>

namespace pellumo::desktop {

// A row paints its placeholder while the file is read elsewhere, so a frame never waits for a
// decoder. Small files are cheaper to read at once than to hand over (decodesQuickly). Results go
// into DecodedThumbnails::shared(); the newest request starts first, as it is the one in view.
class PictureDecoder : public QObject {
public:
    // Called on the GUI thread with the rendering (null when the file is unreadable) and whether
    // the file can animate.
    using Done = std::function<void(const QPixmap& picture, bool animated)>;

    static PictureDecoder& shared();

    explicit PictureDecoder(QObject* parent = nullptr);
    ~PictureDecoder() override;

    // Reads only the file's header: true when its picture and file are small enough to decode at once
    // (PictureReader::decodesQuickly).
    [[nodiscard]] static bool decodesQuickly(const QString& path);

    // Decodes `path` as a rounded cover of `box` at `dpr`; a decode of the same already running is
    // joined. `done` runs only while `context` lives.
    void request(const QString& path, QSize box, qreal dpr, QObject* context, Done done);

    // Decodes started and not yet delivered.
    [[nodiscard]] int pendingCount() const { return int(waiting.size()); }
    // Waits up to `msecs` for the running decodes and delivers what finished (tests, benchmarks).
    bool waitForIdle(int msecs);

private:
    struct Waiter {
        QPointer<QObject> context;
        Done done;
    };
    void deliver(const QString& key, const QString& path, const QString& variant, const QImage& image, bool animated);

    QHash<QString, QList<Waiter>> waiting;
};

}  // namespace pellumo::desktop
