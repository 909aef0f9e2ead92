// One person the member picker offers.
#pragma once

#include <QString>

namespace pellumo::desktop {

struct PickerEntry {
  QString userId;
  QString displayName;  // a friend's remark when set, else the nickname
  QString pinyin;       // lower case, or empty
  QString pinyinAbbr;   // lower-case initials of the pinyin, or empty

  bool operator==(const PickerEntry&) const = default;
};

}  // namespace pellumo::desktop
