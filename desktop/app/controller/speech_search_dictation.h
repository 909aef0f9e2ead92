// The side-pane search's voice typing over the platform's speech recogniser, the one behind the chat
// composer's voice input. Where the platform has none (here), it reports itself unsupported, so the
// search's voice button stays hidden, and a start fails at once with "unavailable".
#pragma once

#include <QString>

#include "desktop/main/list/search_dictation.h"

namespace pellumo::desktop {

class SpeechDictation;

class SpeechSearchDictation : public SearchDictation {
  Q_OBJECT

 public:
  explicit SpeechSearchDictation(QObject* parent);

  [[nodiscard]] bool isSupported() const override;
  [[nodiscard]] bool isRunning() const override;
  void start(const QString& language) override;
  void stop() override;

 private:
  SpeechDictation* speech_;
};

}  // namespace pellumo::desktop
