// The fields of a conversation that nearly every conversation leaves at their defaults: a removal's
// reason and remover, a chat background, a pinned note. An entry holds one pointer for them, null
// while all four are defaults, instead of four strings: a long list holds tens of thousands of entries.
#pragma once

#include <string>
#include <utility>

#include "core/models/copied_ptr.h"

namespace pellumo {

class ConvRare {
public:
    struct Fields {
        std::string removedReason;
        std::string removedBy = "0";
        std::string backgroundFileId;
        std::string pinnedNoteId = "0";

        bool operator==(const Fields&) const = default;
    };

    [[nodiscard]] const Fields& get() const { return held_ ? *held_ : defaults(); }
    void set(Fields fields) {
        held_ = fields == defaults() ? CopiedPtr<Fields>() : CopiedPtr<Fields>(std::move(fields));
    }

    bool operator==(const ConvRare& other) const { return get() == other.get(); }

private:
    [[nodiscard]] static const Fields& defaults() {
        static const Fields none;
        return none;
    }

    CopiedPtr<Fields> held_;
};

}  // namespace pellumo
