#pragma once
// One array of the index: elements of its own, or a read-only stretch of a mapped index file, shared
// with its copies and kept mapped while any of them uses it. Reads go straight to the stretch; the
// first change of any kind copies it into elements of its own, so a column can be used like a vector.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zarvo {

template <typename T>
class Column {
public:
    using value_type = T;
    using size_type = size_t;
    using iterator = T*;
    using const_iterator = const T*;
    using reference = T&;
    using const_reference = const T&;

    Column() = default;
    Column(const Column&) = default;
    Column& operator=(const Column&) = default;
    // A column moved from is empty, never a stretch that it no longer keeps mapped.
    Column(Column&& other) noexcept { swap(other); }
    Column& operator=(Column&& other) noexcept {
        Column taken(std::move(other));
        swap(taken);
        return *this;
    }
    Column(std::initializer_list<T> values) : own_(values) {}
    template <typename It>
    Column(It first, It last) : own_(first, last) {}

    // A column that reads `count` elements at `at`, which `keep` keeps valid.
    static Column viewOf(std::shared_ptr<const void> keep, const T* at, size_t count) {
        Column column;
        column.view_ = at;
        column.viewSize_ = count;
        column.keep_ = std::move(keep);
        return column;
    }
    bool isView() const { return view_ != nullptr; }

    size_t size() const { return view_ ? viewSize_ : own_.size(); }
    bool empty() const { return size() == 0; }
    size_t capacity() const { return view_ ? viewSize_ : own_.capacity(); }
    const T* data() const { return view_ ? view_ : own_.data(); }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }
    const T& operator[](size_t i) const { return data()[i]; }
    const T& front() const { return data()[0]; }
    const T& back() const { return data()[size() - 1]; }

    T* data() { return owned().data(); }
    T* begin() { return owned().data(); }
    T* end() { return owned().data() + own_.size(); }
    T& operator[](size_t i) { return owned()[i]; }
    T& back() { return owned().back(); }

    void push_back(const T& value) { owned().push_back(value); }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        return owned().emplace_back(std::forward<Args>(args)...);
    }
    void pop_back() { owned().pop_back(); }
    void reserve(size_t n) { owned().reserve(n); }
    void resize(size_t n) { owned().resize(n); }
    void resize(size_t n, const T& value) { owned().resize(n, value); }
    void shrink_to_fit() { owned().shrink_to_fit(); }
    void clear() {
        drop();
        own_.clear();
    }
    template <typename It>
    void assign(It first, It last) {
        drop();
        own_.assign(first, last);
    }
    void assign(size_t n, const T& value) {
        drop();
        own_.assign(n, value);
    }
    template <typename It>
    T* insert(const T* at, It first, It last) {
        const auto offset = at - data();
        std::vector<T>& elements = owned();
        return elements.data() + (elements.insert(elements.begin() + offset, first, last) - elements.begin());
    }
    void swap(Column& other) noexcept {
        std::swap(own_, other.own_);
        std::swap(view_, other.view_);
        std::swap(viewSize_, other.viewSize_);
        std::swap(keep_, other.keep_);
    }

    friend bool operator==(const Column& a, const Column& b) { return std::ranges::equal(a, b); }

    // Byte columns stand in for strings: the names and the lower-case names.
    operator std::string_view() const requires std::is_same_v<T, char> { return {data(), size()}; }
    void append(std::string_view bytes) requires std::is_same_v<T, char> {
        std::vector<T>& elements = owned();
        elements.insert(elements.end(), bytes.begin(), bytes.end());
    }
    friend bool operator==(const Column& a, std::string_view b) requires std::is_same_v<T, char> {
        return std::string_view(a) == b;
    }

private:
    std::vector<T>& owned() {
        if (view_) {
            own_.assign(view_, view_ + viewSize_);
            drop();
        }
        return own_;
    }
    void drop() {
        view_ = nullptr;
        viewSize_ = 0;
        keep_.reset();
    }

    std::vector<T> own_;
    const T* view_ = nullptr;
    size_t viewSize_ = 0;
    std::shared_ptr<const void> keep_;
};

}  // namespace zarvo
