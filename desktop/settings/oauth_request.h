// An authorisation request of another application, read from its link.
#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

namespace pellumo::desktop {

struct OAuthRequest {
  QString client_id;     // trimmed, never empty
  QString redirect_uri;  // trimmed, never empty
  QString state;         // as sent, at most 256 UTF-16 code units
};

// The request of "pellumo://oauth/authorize?..." or of an "/v1/oauth/open" link on a service web
// domain (https; http only on localhost and 127.0.0.1); nothing for any other text.
[[nodiscard]] std::optional<OAuthRequest> parseOAuthLink(const QString& link);

}  // namespace pellumo::desktop

Q_DECLARE_METATYPE(pellumo::desktop::OAuthRequest)
