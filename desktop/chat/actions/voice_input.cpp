/*
 * Puts recognised speech into the editor, each result overwriting the one before. startVoiceInput
 * notes where the text goes, applyDictation replaces the range given by start_ and length_, and
 * finishVoiceInput resets the button and flags after a stop, a failure or a conversation switch.
 * held_ and toggled_ record which trigger began the session, so that releasing a key does not end
 * one started another way.
 */
#include "desktop/chat/actions/voice_input.h"

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include "desktop/chat/actions/speech_dictation.h"
#include "desktop/chat/composer/chat_input.h"
#include "desktop/chat/composer/composer_toolbar.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

VoiceInput::VoiceInput(const I18n& i18n, QPlainTextEdit* editor, QAbstractButton* button,
                       std::function<void(QString)> toast, QObject* parent)
    : QObject(parent), i18n_(i18n), editor_(editor), button_(button), toast_(std::move(toast)),
      factory_([](QObject* p) { return new SpeechDictation(p); }) {}

VoiceInput* VoiceInput::attach(const I18n& i18n, ChatPanel* panel) {
    QAbstractButton* button = panel->toolbar() ? panel->toolbar()->voiceInput : nullptr;
    // The callbacks hold a guarded pointer, so a notice that comes after the panel is gone is
    // dropped.
    QPointer<ChatPanel> guard(panel);
    auto* voice = new VoiceInput(i18n, panel->input(), button, [guard](const QString& text) {
        if (guard) guard->showToast(text);
    }, panel);
    if (button) connect(button, &QAbstractButton::clicked, voice, &VoiceInput::startVoiceInput);
    connect(panel, &ChatPanel::conversationChanged, voice, &VoiceInput::stopVoiceInput);
    if (SpeechDictation::isSupported()) {
        panel->input()->setPlaceholder(i18n.tr(QStringLiteral("chat.voice_input_placeholder")));
        connect(panel->input(), &ChatInput::holdToTalkStarted, voice, &VoiceInput::beginHeldDictation);
        connect(panel->input(), &ChatInput::holdToTalkEnded, voice, &VoiceInput::endHeldDictation);
    }
    if (FnKeyMonitor::isSupported()) {
        auto* hold = new FnKeyMonitor(0, voice);
        connect(hold, &FnKeyMonitor::pressed, voice, [voice] {
            // Holding Fn dictates only while the editor is visible and has focus.
            if (voice->editorReady()) voice->beginHeldDictation();
        });
        connect(hold, &FnKeyMonitor::released, voice, &VoiceInput::endHeldDictation);
        connect(hold, &FnKeyMonitor::cancelled, voice, &VoiceInput::endHeldDictation);
        auto* toggle = new FnKeyMonitor(2, voice);
        connect(toggle, &FnKeyMonitor::pressed, voice, &VoiceInput::toggleDictation);
        auto* record = new FnKeyMonitor(1, voice);
        connect(record, &FnKeyMonitor::pressed, panel, [guard] {
            if (guard) guard->startVoiceMessage();
        });
    }
    return voice;
}

bool VoiceInput::listening() const { return dictation_ && dictation_->isListening(); }

bool VoiceInput::editorReady() const { return editor_ && editor_->hasFocus() && editor_->isVisible(); }

void VoiceInput::startVoiceInput() {
    if (!editor_) return;
    // The engine is created on the first start and then reused, so a factory set later has no
    // effect. Signals are connected before start because failed may be emitted inside it.
    if (!dictation_) {
        dictation_ = factory_(this);
        connect(dictation_, &SpeechDictation::textChanged, this, [this](const QString& text, bool) { applyDictation(text); });
        connect(dictation_, &SpeechDictation::stopped, this, &VoiceInput::finishVoiceInput);
        connect(dictation_, &SpeechDictation::failed, this, &VoiceInput::onFailed);
    } else if (dictation_->isListening()) {
        return;
    }
    const QTextCursor cursor = editor_->textCursor();
    start_ = cursor.selectionStart();
    length_ = 0;
    // The selection is remembered, not removed, so a session that yields no text leaves it intact.
    pendingSelection_ = cursor.selectedText();
    // The button changes before start is called; a failure inside start resets it, and the reverse
    // order would leave it checked.
    if (button_) {
        button_->setChecked(true);
        const QString stop = i18n_.tr(QStringLiteral("chat.voice_input_stop"));
        button_->setAccessibleName(stop);
        button_->setToolTip(stop);
    }
    dictation_->start(i18n_.language);
}

void VoiceInput::beginHeldDictation() {
    // Holding during a running session does not set held_, so the later release leaves that
    // session alone.
    if (listening() || held_) return;
    held_ = true;
    startVoiceInput();
}

void VoiceInput::endHeldDictation() {
    if (!held_) return;
    held_ = false;
    if (listening()) dictation_->stop();
}

void VoiceInput::toggleDictation() {
    if (toggled_) {
        if (listening()) dictation_->stop();
        // Clears the state here as well, in case the engine sends no stopped signal.
        finishVoiceInput();
        return;
    }
    if (listening() || held_ || !editorReady()) return;
    toggled_ = true;
    startVoiceInput();
}

// With start_ at 5, "hel" is inserted and length_ becomes 3; a following "hello" replaces
// positions 5 to 8 and length_ becomes 5.
void VoiceInput::applyDictation(const QString& text) {
    if (!editor_) return;
    QTextDocument* doc = editor_->document();
    // The count includes the final paragraph separator, so n is the last valid cursor position.
    // Positions are clamped to it because the user may have shortened the text meanwhile.
    const int n = doc->characterCount() - 1;
    const int s = qMin(start_, n);
    // The first non-empty result replaces the remembered selection if that text is still in place;
    // otherwise length_ is 0 and the result is inserted without removing anything.
    if (!pendingSelection_.isEmpty()) {
        if (text.isEmpty()) return;
        const int end = qMin(s + int(pendingSelection_.size()), n);
        length_ = editor_->toPlainText().mid(s, end - s) == pendingSelection_ ? int(pendingSelection_.size()) : 0;
        pendingSelection_.clear();
    }
    QTextCursor cursor(doc);
    cursor.setPosition(s);
    cursor.setPosition(s + qMin(length_, n - s), QTextCursor::KeepAnchor);
    cursor.insertText(text);
    editor_->setTextCursor(cursor);
    start_ = s;
    length_ = int(text.size());
}

// May run twice for one stop, once from the stopped signal and once directly; the second run sets
// the same values.
void VoiceInput::finishVoiceInput() {
    held_ = false;
    toggled_ = false;
    if (!button_) return;
    button_->setChecked(false);
    button_->setAccessibleName(i18n_.tr(QStringLiteral("chat.voice_input")));
    button_->setToolTip(i18n_.tr(QStringLiteral("chat.voice_input_tip")));
}

void VoiceInput::stopVoiceInput() {
    if (listening()) dictation_->stop();
    finishVoiceInput();
}

void VoiceInput::onFailed(const QString& reason) {
    // Resets the button even when there is no toast to show.
    finishVoiceInput();
    if (!toast_) return;
    toast_(i18n_.tr(reason == QLatin1String("denied") ? QStringLiteral("chat.voice_input_denied")
                                                       : QStringLiteral("chat.voice_input_unavailable")));
}

}  // namespace pellumo::desktop
