#pragma once

#include <string>

namespace pellumo {

// The engine's binary message channel (a WebSocket in the desktop layer). Inbound events
// reach the engine as calls: onTransportOpened, onFrame, onTransportClosed.
class Transport {
 public:
  virtual ~Transport() = default;

  // Start connecting; success is reported later through ChatEngine::onTransportOpened.
  virtual void open() = 0;
  // Drop the connection at once; no closed event follows.
  virtual void close() = 0;
  // Send one whole message; false when not connected or not all of it could be queued.
  virtual bool send(const std::string& bytes) = 0;
};

}  // namespace pellumo
