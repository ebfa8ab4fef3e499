// Per-cell arrays of the run state: GNUM + 1 values used from slot 1, with
// the interface of a std::vector that the model uses (size, data, indexing,
// assign, resize, clear, copies), made so that the threads of the cell loops
// write their values first.
//
// A std::vector sets every value of a new array on the thread that makes it:
// on a large grid the main thread alone then takes every page fault of the
// array (the system hands out each page of memory when it is first written,
// zeroing it) and every page lands on the memory of the processor it runs on.
// Here the storage is taken untouched and its values are set by a loop over
// slots 1..n with the static schedule of the steps' loops over cells 1..n, so
// each thread first writes the pages of the cells it works on in the steps
// (slot 0 by the calling thread). Copies and growth are made alike. Loops of
// fewer cells than the overland step's threshold (parallel_cells) run on the
// calling thread, as the steps' loops do.
//
// The values are those a std::vector would hold after the same calls; only
// trivially copyable element types (numbers, flags, fixed arrays of numbers).
// Storage is taken with operator new, on a page boundary (kCellArrayAlign):
// a failed allocation throws std::bad_alloc as a std::vector's does. Large
// arrays taken one after another from the heap lie at page offsets that
// shift by a few hundred bytes from one to the next; the sweeps over cells,
// which read several arrays at the same slot, then ran some 15 % slower on
// one thread than with every array starting at the same page offset.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/parallel.h"

// True when a loop over `cells` cells runs on the threads of the overland
// step (its threshold, parallel_cells().overland).
inline bool cell_loop_parallel(std::size_t cells) {
    return cells >= static_cast<std::size_t>(parallel_cells().overland);
}

constexpr std::size_t kCellArrayAlign = 4096;   // bytes, the alignment of every storage

template <class T>
class cell_array {
    static_assert(std::is_trivially_copyable<T>::value,
                  "cell_array holds numbers, flags and fixed arrays of them");

public:
    using value_type = T;
    using size_type = std::size_t;
    using reference = T&;
    using const_reference = const T&;
    using iterator = T*;
    using const_iterator = const T*;

    cell_array() = default;
    explicit cell_array(std::size_t count, const T& value = T()) { assign(count, value); }
    cell_array(std::initializer_list<T> values) { assign(values); }
    // A copy of the values of a std::vector (tables of the tests and readers).
    cell_array(const std::vector<T>& values) { copy_from(values.data(), values.size()); }
    cell_array(const cell_array& other) { copy_from(other.data_, other.size_); }
    cell_array(cell_array&& other) noexcept { swap(other); }
    ~cell_array() { release(); }

    cell_array& operator=(const cell_array& other) {
        if (this != &other) copy_from(other.data_, other.size_);
        return *this;
    }
    cell_array& operator=(cell_array&& other) noexcept {
        if (this != &other) {
            release();
            swap(other);
        }
        return *this;
    }
    cell_array& operator=(std::initializer_list<T> values) {
        assign(values);
        return *this;
    }
    cell_array& operator=(const std::vector<T>& values) {
        copy_from(values.data(), values.size());
        return *this;
    }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T& front() { return data_[0]; }
    const T& front() const { return data_[0]; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

    // `count` values, all `value`.
    void assign(std::size_t count, const T& value) {
        if (count > capacity_) {
            release();
            take_storage(count);
        }
        size_ = count;
        fill_slots(data_, 0, count, value);
    }
    void assign(std::initializer_list<T> values) {
        if (values.size() > capacity_) {
            release();
            take_storage(values.size());
        }
        size_ = values.size();
        std::copy(values.begin(), values.end(), data_);
    }
    // `count` values: the first ones kept, new ones `value`.
    void resize(std::size_t count, const T& value = T()) {
        if (count > capacity_) {
            cell_array grown;
            grown.take_storage(count);
            copy_slots(grown.data_, data_, size_);
            grown.size_ = size_;
            swap(grown);
        }
        if (count > size_) fill_slots(data_, size_, count, value);
        size_ = count;
    }
    // No values; the storage is kept (shrink_to_fit releases it).
    void clear() { size_ = 0; }
    void shrink_to_fit() {
        if (size_ == capacity_) return;
        if (size_ == 0) {
            release();
            return;
        }
        cell_array fitted(*this);
        swap(fitted);
    }
    void swap(cell_array& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    friend bool operator==(const cell_array& a, const cell_array& b) {
        return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator!=(const cell_array& a, const cell_array& b) { return !(a == b); }

private:
    // Sets slots first..last-1 to `value`. Slots 1.. are split among the
    // threads as a loop over cells 1..n is; slot 0 is the caller's.
    static void fill_slots(T* p, std::size_t first, std::size_t last, const T& value) {
        if (first >= last) return;
        if (first == 0) {
            p[0] = value;
            first = 1;
        }
        const long from = static_cast<long>(first);
        const long to = static_cast<long>(last);
        const T v = value;
#pragma omp parallel for schedule(static) if (cell_loop_parallel(last - 1))
        for (long c = from; c < to; ++c) p[c] = v;
    }
    // Copies `count` values from `src` into `dst`, split as fill_slots does.
    static void copy_slots(T* dst, const T* src, std::size_t count) {
        if (count == 0) return;
        dst[0] = src[0];
        const long to = static_cast<long>(count);
#pragma omp parallel for schedule(static) if (cell_loop_parallel(count - 1))
        for (long c = 1; c < to; ++c) dst[c] = src[c];
    }
    void copy_from(const T* src, std::size_t count) {
        if (count > capacity_) {
            release();
            take_storage(count);
        }
        copy_slots(data_, src, count);
        size_ = count;
    }
    // Untouched storage for `count` values (none for 0).
    void take_storage(std::size_t count) {
        if (count == 0) return;
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        data_ = static_cast<T*>(
            ::operator new(count * sizeof(T), std::align_val_t(kCellArrayAlign)));
        capacity_ = count;
    }
    void release() {
        if (data_ != nullptr) ::operator delete(data_, std::align_val_t(kCellArrayAlign));
        data_ = nullptr;
        size_ = 0;
        capacity_ = 0;
    }

    T* data_ = nullptr;         // storage of capacity_ values
    std::size_t size_ = 0;      // values held
    std::size_t capacity_ = 0;  // values the storage holds
};

// The values of a cell_array or a std::vector, seen without owning them: for
// the routines that read (T const) or write the slots of an array of either
// kind and never change its size.
template <class T>
class cell_span {
    using plain = typename std::remove_const<T>::type;

public:
    cell_span() = default;
    cell_span(T* data, std::size_t size) : data_(data), size_(size) {}
    cell_span(cell_array<plain>& a) : data_(a.data()), size_(a.size()) {}
    cell_span(std::vector<plain>& v) : data_(v.data()), size_(v.size()) {}
    template <class U = T, class = typename std::enable_if<std::is_const<U>::value>::type>
    cell_span(const cell_array<plain>& a) : data_(a.data()), size_(a.size()) {}
    template <class U = T, class = typename std::enable_if<std::is_const<U>::value>::type>
    cell_span(const std::vector<plain>& v) : data_(v.data()), size_(v.size()) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() const { return data_; }
    T& operator[](std::size_t i) const { return data_[i]; }
    T* begin() const { return data_; }
    T* end() const { return data_ + size_; }

private:
    T* data_ = nullptr;     // first value
    std::size_t size_ = 0;  // values
};

// Read-only view of a per-cell quantity held either per cell (stride 1: slot
// k is data[k]) or as one value for every cell (stride 0: every slot reads
// data[0]). A reader does the same arithmetic on the same double either way.
template <class T>
class cell_values {
public:
    cell_values() = default;
    cell_values(const T* data, std::size_t stride) : data_(data), stride_(stride) {}

    const T& operator[](std::size_t i) const { return data_[i * stride_]; }
    // True when the values are held per cell.
    bool per_cell() const { return stride_ != 0; }

private:
    const T* data_ = nullptr;   // slot 0, or the one value
    std::size_t stride_ = 0;    // slots from one cell's value to the next: 1, or 0 for one value
};

// A per-cell array of either kind (or none) that a reader fills and may
// extend: the destinations of the map reader and the mapping-table loaders.
template <class T>
class cell_target {
public:
    cell_target() = default;
    cell_target(std::nullptr_t) {}
    cell_target(std::vector<T>* v) : vector_(v) {}
    cell_target(cell_array<T>* a) : cells_(a) {}
    cell_target(std::vector<T>& v) : vector_(&v) {}
    cell_target(cell_array<T>& a) : cells_(&a) {}

    // True when there is an array.
    explicit operator bool() const { return vector_ != nullptr || cells_ != nullptr; }
    std::size_t size() const {
        return vector_ != nullptr ? vector_->size() : cells_ != nullptr ? cells_->size() : 0;
    }
    T* data() const {
        return vector_ != nullptr ? vector_->data() : cells_ != nullptr ? cells_->data() : nullptr;
    }
    T& operator[](std::size_t i) const { return data()[i]; }
    // `count` values, all `value` (an absent array stays absent).
    void assign(std::size_t count, const T& value) const {
        if (vector_ != nullptr) vector_->assign(count, value);
        if (cells_ != nullptr) cells_->assign(count, value);
    }
    // `count` values, new ones `value` (an absent array stays absent).
    void resize(std::size_t count, const T& value) const {
        if (vector_ != nullptr) vector_->resize(count, value);
        if (cells_ != nullptr) cells_->resize(count, value);
    }
    void clear() const {
        if (vector_ != nullptr) vector_->clear();
        if (cells_ != nullptr) cells_->clear();
    }
    void shrink_to_fit() const {
        if (vector_ != nullptr) vector_->shrink_to_fit();
        if (cells_ != nullptr) cells_->shrink_to_fit();
    }

private:
    std::vector<T>* vector_ = nullptr;  // the array when it is a std::vector
    cell_array<T>* cells_ = nullptr;    // the array when it is a cell_array
};
