#pragma once
// One array of the index: elements of its own, or a read-only stretch of a mapped index file, shared
// with its copies and kept mapped while any of them uses it. Reads go straight to the stretch; the
// first change of any kind copies it into elements of its own, so a column can be used like a vector.
// The file lays its arrays back to back, so a stretch need not lie where its element type's
// alignment would put it: reads copy each element's bytes, which costs a plain load, and hand out
// values, never references or pointers into the stretch.

#include <algorithm>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zarvo {

template <typename T>
class Column {
    static_assert(std::is_trivially_copyable_v<T>);
    static constexpr bool byteSized = sizeof(T) == 1;

public:
    // Reads the elements of a column in order, each by value.
    class Reader {
    public:
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using reference = T;
        using pointer = void;
        // A value for a reference, as some standard iterators have: the algorithms still take it
        // as random access, binary searches included.
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;

        Reader() = default;
        explicit Reader(const char* at) : at_(at) {}
        T operator*() const { return load(at_); }
        // Indexed by any integer, as a pointer is.
        template <std::integral I>
        T operator[](I i) const {
            return load(at_ + static_cast<difference_type>(i) * difference_type{sizeof(T)});
        }
        Reader& operator++() { return *this += 1; }
        Reader operator++(int) { return std::exchange(*this, *this + 1); }
        Reader& operator--() { return *this -= 1; }
        Reader operator--(int) { return std::exchange(*this, *this - 1); }
        Reader& operator+=(difference_type n) {
            at_ += n * difference_type{sizeof(T)};
            return *this;
        }
        Reader& operator-=(difference_type n) { return *this += -n; }
        friend Reader operator+(Reader r, difference_type n) { return r += n; }
        friend Reader operator+(difference_type n, Reader r) { return r += n; }
        friend Reader operator-(Reader r, difference_type n) { return r -= n; }
        friend difference_type operator-(Reader a, Reader b) { return (a.at_ - b.at_) / difference_type{sizeof(T)}; }
        friend bool operator==(Reader a, Reader b) { return a.at_ == b.at_; }
        friend auto operator<=>(Reader a, Reader b) { return a.at_ <=> b.at_; }

    private:
        const char* at_ = nullptr;
    };

    using value_type = T;
    using size_type = size_t;
    using iterator = T*;
    using const_iterator = std::conditional_t<byteSized, const T*, Reader>;
    using reference = T&;
    using const_reference = T;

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

    // A column that reads `count` elements from the bytes at `at`, which `keep` keeps valid.
    static Column viewOf(std::shared_ptr<const void> keep, const void* at, size_t count) {
        Column column;
        column.view_ = static_cast<const char*>(at);
        column.keep_ = std::move(keep);
        column.sync(count);
        return column;
    }
    bool isView() const { return view_ != nullptr; }

    // As fast as a vector's: the elements and their number are kept at hand.
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return view_ ? size_ : own_.capacity(); }
    const T* data() const requires byteSized { return reinterpret_cast<const T*>(elements_); }
    const_iterator begin() const { return at(0); }
    const_iterator end() const { return at(size_); }
    T operator[](size_t i) const { return load(elements_ + i * sizeof(T)); }
    T front() const { return (*this)[0]; }
    T back() const { return (*this)[size_ - 1]; }
    // The elements' bytes where they lie: for writing them out, and for advice to the kernel.
    std::string_view storedBytes() const { return {elements_, size_ * sizeof(T)}; }
    // Asks the processor to fetch element i ahead of its read.
    void prefetch(size_t i) const { __builtin_prefetch(elements_ + i * sizeof(T)); }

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
        const auto offset = (reinterpret_cast<const char*>(at) - elements_) / static_cast<std::ptrdiff_t>(sizeof(T));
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
    static T load(const char* at) {
        T value;
        std::memcpy(&value, at, sizeof(T));
        return value;
    }
    const_iterator at(size_t i) const {
        if constexpr (byteSized) {
            return reinterpret_cast<const T*>(elements_) + i;
        } else {
            return Reader(elements_ + i * sizeof(T));
        }
    }
    std::vector<T>& owned() {
        if (view_) {
            own_.assign(at(0), at(size_));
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
        elements_ = view_ ? view_ : reinterpret_cast<const char*>(own_.data());
        size_ = view_ ? viewed : own_.size();
    }

    std::vector<T> own_;
    const char* view_ = nullptr;
    std::shared_ptr<const void> keep_;
    const char* elements_ = nullptr;
    size_t size_ = 0;
};

}  // namespace zarvo
