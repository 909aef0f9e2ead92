/*
 * Hands the search's voice typing to one SpeechDictation, owned as a child object, and passes its
 * signals on as this object's own.
 */
#include "desktop/app/controller/speech_search_dictation.h"

#include "desktop/chat/actions/speech_dictation.h"

namespace pellumo::desktop {

SpeechSearchDictation::SpeechSearchDictation(QObject* parent)
    : SearchDictation(parent), speech_(new SpeechDictation(this)) {
  connect(speech_, &SpeechDictation::textChanged, this, &SearchDictation::textChanged);
  connect(speech_, &SpeechDictation::stopped, this, &SearchDictation::stopped);
  connect(speech_, &SpeechDictation::failed, this, &SearchDictation::failed);
}

bool SpeechSearchDictation::isSupported() const { return SpeechDictation::isSupported(); }

// No running flag is kept here, so the answer cannot drift from the recogniser's own state.
bool SpeechSearchDictation::isRunning() const { return speech_->isListening(); }

void SpeechSearchDictation::start(const QString& language) { speech_->start(language); }

void SpeechSearchDictation::stop() { speech_->stop(); }

}  // namespace pellumo::desktop
