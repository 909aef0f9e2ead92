// Clears the way for a transition out of the account: closes the popup or dialog in front (one at
// a time) or waits for a nested event loop to end, and runs the transition again afterwards; after
// a number of tries it hides what still blocks and lets the transition go on.
#pragma once

#include <functional>

class QObject;

namespace pellumo::desktop {

class ModalCloser {
 public:
  // How many times one transition waits for popups and dialogs before it hides what still blocks.
  static constexpr int kMaxTries = 20;

  // False when nothing blocks and the caller goes on now; true when the action was scheduled
  // after closing one popup or dialog (or leaving a nested event loop), and the caller stops.
  // A null context never waits.
  bool closeThen(QObject* context, std::function<void()> action);

 private:
  // Attempts of the transition now waiting for popups and dialogs to close.
  int tries_ = 0;
};

}  // namespace pellumo::desktop
