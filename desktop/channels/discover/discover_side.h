// The left-hand list of the discover tab; its own entry is the public channel search.
#pragma once

#include <QListWidget>

namespace pellumo::desktop {

class I18n;

class DiscoverSide : public QListWidget {
  Q_OBJECT

 public:
  DiscoverSide(const I18n& i18n, QWidget* parent = nullptr);
};

}  // namespace pellumo::desktop
