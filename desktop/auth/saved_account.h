// One row of the account switcher.
#pragma once

#include <QString>

namespace pellumo::desktop {

struct SavedAccount {
  QString user_id;
  QString nickname;

  friend bool operator==(const SavedAccount&, const SavedAccount&) = default;
};

}  // namespace pellumo::desktop
