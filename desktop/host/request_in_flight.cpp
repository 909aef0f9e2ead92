/*
 * Ties a request to its client's generation when sent, so a later generation ends the wait too.
 */
#include "desktop/host/request_in_flight.h"

#include "desktop/host/api_client.h"

namespace pellumo::desktop {

void RequestInFlight::begin(const ApiClient& api) {
  api_ = &api;
  generation_ = api.generation();
}

bool RequestInFlight::running() const {
  return api_ && api_->generation() == generation_;
}

}  // namespace pellumo::desktop
