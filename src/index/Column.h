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
    Column(const Column& other) : own_(other.own_), view_(other.view_), keep_(other.keep_) { sync(other.size_); }
    Column& operator=(const Column& other) {
        Column copy(other);
        swap(copy);
        return *this;
    }
    // A column moved from is empty, never a stretch that it no longer keeps mapped.
    Column(Column&& other) noexcept { swap(other); }
    Column& operator=(Column&& other) noexcept {
        Column taken(std::move(other));
        swap(taken);
        return *this;
    }
    Column(std::initializer_list<T> values) : own_(values) { sync(); }
    template <std::input_iterator It>
    Column(It first, It last) : own_(first, last) {
        sync();
    }

    // A column that reads `count` elements at `at`, which `keep` keeps valid.
    static Column viewOf(std::shared_ptr<const void> keep, const T* at, size_t count) {
        Column column;
        column.view_ = at;
        column.keep_ = std::move(keep);
        column.sync(count);
        return column;
    }
    bool isView() const { return view_ != nullptr; }

    // As fast as a vector's: the elements and their number are kept at hand.
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return view_ ? size_ : own_.capacity(); }
    const T* data() const { return elements_; }
    const T* begin() const { return elements_; }
    const T* end() const { return elements_ + size_; }
    const T& operator[](size_t i) const { return elements_[i]; }
    const T& front() const { return elements_[0]; }
    const T& back() const { return elements_[size_ - 1]; }

    T* data() { return owned().data(); }
    T* begin() { return owned().data(); }
    T* end() { return owned().data() + size_; }
    T& operator[](size_t i) { return owned()[i]; }
    T& back() { return owned().back(); }

    void push_back(const T& value) {
        change([&](std::vector<T>& v) { v.push_back(value); });
    }
    template <typename... Args>
    void emplace_back(Args&&... args) {
        change([&](std::vector<T>& v) { v.emplace_back(std::forward<Args>(args)...); });
    }
    void pop_back() {
        change([](std::vector<T>& v) { v.pop_back(); });
    }
    void reserve(size_t n) {
        change([n](std::vector<T>& v) { v.reserve(n); });
    }
    void resize(size_t n) {
        change([n](std::vector<T>& v) { v.resize(n); });
    }
    void resize(size_t n, const T& value) {
        change([&](std::vector<T>& v) { v.resize(n, value); });
    }
    void shrink_to_fit() {
        change([](std::vector<T>& v) { v.shrink_to_fit(); });
    }
    void clear() {
        drop();
        own_.clear();
        sync();
    }
    template <std::input_iterator It>
    void assign(It first, It last) {
        drop();
        own_.assign(first, last);
        sync();
    }
    void assign(size_t n, const T& value) {
        drop();
        own_.assign(n, value);
        sync();
    }
    template <std::input_iterator It>
    T* insert(const T* at, It first, It last) {
        const auto offset = at - elements_;
        change([&](std::vector<T>& v) { v.insert(v.begin() + offset, first, last); });
        return own_.data() + offset;
    }
    void swap(Column& other) noexcept {
        std::swap(own_, other.own_);
        std::swap(view_, other.view_);
        std::swap(keep_, other.keep_);
        std::swap(elements_, other.elements_);
        std::swap(size_, other.size_);
    }

    friend bool operator==(const Column& a, const Column& b) { return std::ranges::equal(a, b); }

    // Byte columns stand in for strings: the names and the lower-case names.
    operator std::string_view() const requires std::is_same_v<T, char> { return {elements_, size_}; }
    void append(std::string_view bytes) requires std::is_same_v<T, char> {
        change([&](std::vector<T>& v) { v.insert(v.end(), bytes.begin(), bytes.end()); });
    }
    friend bool operator==(const Column& a, std::string_view b) requires std::is_same_v<T, char> {
        return std::string_view(a) == b;
    }

private:
    std::vector<T>& owned() {
        if (view_) {
            own_.assign(view_, view_ + size_);
            drop();
            sync();
        }
        return own_;
    }
    template <typename Change>
    void change(const Change& apply) {
        apply(owned());
        sync();
    }
    void drop() {
        view_ = nullptr;
        keep_.reset();
    }
    // After any change of where the elements lie or how many there are.
    void sync(size_t viewed = 0) {
        elements_ = view_ ? view_ : own_.data();
        size_ = view_ ? viewed : own_.size();
    }

    std::vector<T> own_;
    const T* view_ = nullptr;
    std::shared_ptr<const void> keep_;
    const T* elements_ = nullptr;
    size_t size_ = 0;
};

}  // namespace zarvo
