// The arguments of a preview's i18n key: most previews have none, and a long list holds tens of
// thousands of them, so an empty set costs one pointer instead of an empty map.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include "core/models/copied_ptr.h"

namespace pellumo {

class PreviewArgs {
public:
    using Map = std::map<std::string, std::string>;
    using iterator = Map::const_iterator;
    using const_iterator = Map::const_iterator;
    using value_type = Map::value_type;

    PreviewArgs() = default;
    PreviewArgs(Map map) { assign(std::move(map)); }  // NOLINT(google-explicit-constructor): a map's drop-in
    PreviewArgs& operator=(Map map) {
        assign(std::move(map));
        return *this;
    }
    PreviewArgs& operator=(std::initializer_list<value_type> pairs) {
        assign(Map(pairs));
        return *this;
    }

    [[nodiscard]] const Map& get() const { return held_ ? *held_ : none(); }
    operator const Map&() const { return get(); }  // NOLINT(google-explicit-constructor)

    std::string& operator[](const std::string& name) {
        if (!held_) held_ = CopiedPtr<Map>(Map());
        return (*held_)[name];
    }
    [[nodiscard]] const std::string& at(const std::string& name) const { return get().at(name); }
    [[nodiscard]] const_iterator find(const std::string& name) const { return get().find(name); }
    [[nodiscard]] std::size_t count(const std::string& name) const { return get().count(name); }
    [[nodiscard]] const_iterator begin() const { return get().begin(); }
    [[nodiscard]] const_iterator end() const { return get().end(); }
    [[nodiscard]] std::size_t size() const { return held_ ? held_->size() : 0; }
    [[nodiscard]] bool empty() const { return !held_ || held_->empty(); }

    bool operator==(const PreviewArgs& other) const { return get() == other.get(); }
    bool operator==(const Map& other) const { return get() == other; }

private:
    [[nodiscard]] static const Map& none() {
        static const Map empty;
        return empty;
    }
    void assign(Map map) { held_ = map.empty() ? CopiedPtr<Map>() : CopiedPtr<Map>(std::move(map)); }

    CopiedPtr<Map> held_;
};

}  // namespace pellumo
