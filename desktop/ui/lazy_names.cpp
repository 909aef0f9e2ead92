#include "desktop/ui/lazy_names.h"

#include <utility>

namespace pellumo::desktop {

LazyNames::LazyNames(QStringList ids, Namer namer)
    : ids_(std::move(ids)), namer_(std::move(namer)), namedIn_(size_t(ids_.size()), 0),
      loweredIn_(size_t(ids_.size()), 0) {
  names_.resize(ids_.size());
  lowerNames_.resize(ids_.size());
}

const QString& LazyNames::name(qsizetype i) const {
  if (namedIn_[size_t(i)] != generation_) {
    names_[i] = namer_ ? namer_(ids_.at(i)) : QString();
    namedIn_[size_t(i)] = generation_;
    ++asked_;
  }
  return names_.at(i);
}

bool LazyNames::isNamed(qsizetype i) const { return namedIn_[size_t(i)] == generation_; }

bool LazyNames::nameContains(qsizetype i, const QString& lowerQuery) const {
  if (lowerQuery.isEmpty()) return true;
  if (loweredIn_[size_t(i)] != generation_) {
    lowerNames_[i] = name(i).toLower();
    loweredIn_[size_t(i)] = generation_;
  }
  return lowerNames_.at(i).contains(lowerQuery);
}

}  // namespace pellumo::desktop
