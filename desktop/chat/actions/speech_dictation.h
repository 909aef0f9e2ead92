// The speech recogniser behind voice typing, and the Fn-key monitor. Neither exists on this
// platform: both report themselves unsupported, and a start fails at once with "unavailable".
// A platform implementation overrides start and stop and emits the signals on the GUI thread.
#pragma once

#include <QObject>
#include <QString>

namespace pellumo::desktop {

class SpeechDictation : public QObject {
    Q_OBJECT

public:
    explicit SpeechDictation(QObject* parent);

    [[nodiscard]] static bool isSupported();
    // The recogniser locale of an interface language; unknown languages give "zh-CN".
    [[nodiscard]] static QString localeFor(const QString& language);

    virtual void start(const QString& language);
    virtual void stop();
    [[nodiscard]] bool isListening() const { return listening; }

signals:
    void started();
    // The whole text recognised since the start; `final` marks the last result.
    void textChanged(QString text, bool final);
    void stopped();
    // "unavailable" or "denied".
    void failed(QString reason);

protected:
    bool listening = false;
};

class FnKeyMonitor : public QObject {
    Q_OBJECT

public:
    // 0 hold Fn to dictate, 1 hold Fn to record a voice message, 2 press Fn to toggle dictation.
    FnKeyMonitor(int mode, QObject* parent);

    [[nodiscard]] static bool isSupported();
    [[nodiscard]] int mode() const { return mode_; }

signals:
    void pressed();
    void released();
    void cancelled();

private:
    int mode_;
};

}  // namespace pellumo::desktop
