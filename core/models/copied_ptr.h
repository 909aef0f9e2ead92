// An owning pointer whose copy copies what it points to, a null one staying null: the holder of a
// value that nearly every object leaves at its default, one pointer instead of the value.
#pragma once

#include <memory>
#include <utility>

namespace pellumo {

template <typename T>
class CopiedPtr {
public:
    CopiedPtr() = default;
    explicit CopiedPtr(T value) : held_(std::make_unique<T>(std::move(value))) {}
    CopiedPtr(const CopiedPtr& other) : held_(copyOf(other)) {}
    CopiedPtr(CopiedPtr&&) noexcept = default;
    CopiedPtr& operator=(const CopiedPtr& other) {
        if (this != &other) held_ = copyOf(other);
        return *this;
    }
    CopiedPtr& operator=(CopiedPtr&&) noexcept = default;
    ~CopiedPtr() = default;

    [[nodiscard]] T* get() const { return held_.get(); }
    [[nodiscard]] T& operator*() const { return *held_; }
    [[nodiscard]] T* operator->() const { return held_.get(); }
    explicit operator bool() const { return held_ != nullptr; }
    void reset() { held_.reset(); }

private:
    [[nodiscard]] static std::unique_ptr<T> copyOf(const CopiedPtr& other) {
        return other.held_ ? std::make_unique<T>(*other.held_) : nullptr;
    }

    std::unique_ptr<T> held_;
};

}  // namespace pellumo
