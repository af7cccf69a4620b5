#pragma once
// What a search found, or word that it went stale: a newer request overtook it (its stop token
// asked it to stop), and what it had found is worth nothing. Kept apart from
// an answer that holds nothing, which is a search that found nothing. Read like an optional.

#include <optional>
#include <utility>

namespace zarvo {

struct Stale {};
inline constexpr Stale stale{};

template <typename T>
class [[nodiscard]] Fresh {
public:
    Fresh(T found) : found_(std::move(found)) {}
    Fresh(Stale) {}

    bool isStale() const { return !found_; }
    explicit operator bool() const { return !isStale(); }

    T& operator*() & { return *found_; }
    const T& operator*() const& { return *found_; }
    T&& operator*() && { return *std::move(found_); }
    T* operator->() { return &*found_; }
    const T* operator->() const { return &*found_; }

private:
    std::optional<T> found_;
};

}  // namespace zarvo
