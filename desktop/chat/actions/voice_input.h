// Voice typing in the composer: recognised text replaces itself in place at the cursor while the
// user speaks. Started by the voice-input button, by holding the mouse on the composer or Fn, or
// by the Fn toggle; complete here even though this platform has no recogniser.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QAbstractButton;
class QPlainTextEdit;

namespace pellumo::desktop {

class ChatPanel;
class I18n;
class SpeechDictation;

class VoiceInput : public QObject {
    Q_OBJECT

public:
    using EngineFactory = std::function<SpeechDictation*(QObject* parent)>;

    // `button` may be null; `toast` shows short notices on the chat panel.
    VoiceInput(const I18n& i18n, QPlainTextEdit* editor, QAbstractButton* button, std::function<void(QString)> toast,
               QObject* parent);
    // Wires the panel's triggers: the voice-input button, hold-to-talk, Fn monitors where they
    // exist, and a stop on every conversation switch.
    static VoiceInput* attach(const I18n& i18n, ChatPanel* panel);

    // The recogniser to use; the default is the platform's.
    void setEngineFactory(EngineFactory factory) { factory_ = std::move(factory); }

    void startVoiceInput();
    void beginHeldDictation();
    void endHeldDictation();
    void toggleDictation();
    void applyDictation(const QString& text);
    void finishVoiceInput();
    void stopVoiceInput();

    [[nodiscard]] SpeechDictation* engine() const { return dictation_; }
    [[nodiscard]] bool isHeld() const { return held_; }
    [[nodiscard]] bool isToggled() const { return toggled_; }

private:
    void onFailed(const QString& reason);
    [[nodiscard]] bool listening() const;
    [[nodiscard]] bool editorReady() const;

    const I18n& i18n_;
    QPointer<QPlainTextEdit> editor_;
    QPointer<QAbstractButton> button_;
    std::function<void(QString)> toast_;
    EngineFactory factory_;
    SpeechDictation* dictation_ = nullptr;
    int start_ = 0;
    int length_ = 0;
    QString pendingSelection_;
    bool held_ = false;
    bool toggled_ = false;
};

}  // namespace pellumo::desktop
