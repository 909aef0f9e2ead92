// One request of an ApiClient that something waits on (a check, a send that keeps the next one back).
#pragma once

#include <QPointer>
#include <QtGlobal>

namespace pellumo::desktop {

class ApiClient;

// A request made stale (invalidateRequests) or whose client is gone never answers, so a flag
// cleared only by the answer would stay set for the rest of the run: this one ends with it.
class RequestInFlight {
 public:
  // Marks a request just sent on `api`.
  void begin(const ApiClient& api);
  // Its answer came.
  void end() { api_.clear(); }
  // Sent, not answered, and still able to answer.
  [[nodiscard]] bool running() const;

 private:
  QPointer<const ApiClient> api_;
  quint64 generation_ = 0;
};

}  // namespace pellumo::desktop
