// Shared multi-dimensional array: column-major storage with a lower bound per
// dimension (1 unless given), so that indices in the code read exactly like the
// indices of the numerical descriptions.  Built with TARNO_BOUNDS_CHECK every
// access is checked and an index out of range aborts with a precise message.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace core {

using cplx = std::complex<double>;

[[noreturn]] void array_bounds_failure(int dim, long index, long lo, long hi);

// One dimension of an allocation: an int n means 1..n, Dim(lo, hi) any range.
struct Dim {
    long lo = 1;
    long hi = 0;
    Dim(int n) : lo(1), hi(n) {}  // NOLINT(google-explicit-constructor)
    Dim(long n) : lo(1), hi(n) {} // NOLINT(google-explicit-constructor)
    Dim(long l, long h) : lo(l), hi(h) {}
    long extent() const { return hi >= lo ? hi - lo + 1 : 0; }
};

// A 1-based (or lo-based) strided view of a run of elements: one column of a
// matrix, a strided section, or a whole array seen as a vector.  A view does
// not own its data.
template <typename T>
class View1 {
public:
    View1() = default;
    View1(T* base, long n, long stride = 1, long lo = 1)
        : p_(base), n_(n), stride_(stride), lo_(lo) {}

    T& operator()(long i) const {
#ifdef TARNO_BOUNDS_CHECK
        if (i < lo_ || i >= lo_ + n_) array_bounds_failure(1, i, lo_, lo_ + n_ - 1);
#endif
        return p_[(i - lo_) * stride_];
    }
    T& operator[](long i) const { return (*this)(i); }
    long size() const { return n_; }
    long lbound() const { return lo_; }
    long ubound() const { return lo_ + n_ - 1; }
    long stride() const { return stride_; }
    T* data() const { return p_; }
    bool contiguous() const { return stride_ == 1; }
    // Sub-view of elements i..j (inclusive), renumbered from 1.
    View1 section(long i, long j, long step = 1) const {
        long n = (j >= i) ? (j - i) / step + 1 : 0;
        return View1(n ? &(*this)(i) : p_, n, stride_ * step, 1);
    }
    void fill(const T& v) const {
        for (long k = 0; k < n_; ++k) p_[k * stride_] = v;
    }
    operator View1<const T>() const { return View1<const T>(p_, n_, stride_, lo_); } // NOLINT

private:
    T* p_ = nullptr;
    long n_ = 0;
    long stride_ = 1;
    long lo_ = 1;
};

template <typename T, int R>
class Array {
    static_assert(R >= 1 && R <= 4, "arrays have rank 1 to 4");

public:
    Array() = default;
    template <typename... D>
    explicit Array(D... dims) { allocate(dims...); }

    Array(const Array&) = delete;             // copies are explicit: copy_from
    Array& operator=(const Array&) = delete;
    Array(Array&& o) noexcept { swap(o); }
    Array& operator=(Array&& o) noexcept {
        if (this != &o) { deallocate(); swap(o); }
        return *this;
    }

    // A size beyond the address space throws std::bad_alloc, as does a
    // failed allocation; either leaves the array as it was.
    template <typename... D>
    void allocate(D... dims) {
        static_assert(sizeof...(D) == R, "one bound per dimension");
        std::array<Dim, R> d{Dim(dims)...};
        long total = 1;
        for (int k = 0; k < R; ++k)
            if (__builtin_mul_overflow(total, d[k].extent(), &total)) throw std::bad_alloc();
        if (total > static_cast<long>(PTRDIFF_MAX / sizeof(T))) throw std::bad_alloc();
        data_.reset(new T[total > 0 ? total : 1]());
        long s = 1;
        for (int k = 0; k < R; ++k) {
            lo_[k] = d[k].lo;
            ext_[k] = d[k].extent();
            mult_[k] = s;
            s *= ext_[k];
        }
        size_ = total;
        allocated_ = true;
    }
    void deallocate() {
        data_.reset();
        size_ = 0;
        allocated_ = false;
        for (int k = 0; k < R; ++k) { lo_[k] = 1; ext_[k] = 0; mult_[k] = 0; }
    }
    bool is_allocated() const { return allocated_; }

    void swap(Array& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        std::swap(allocated_, o.allocated_);
        std::swap(lo_, o.lo_);
        std::swap(ext_, o.ext_);
        std::swap(mult_, o.mult_);
    }
    friend void swap(Array& a, Array& b) noexcept { a.swap(b); }

    // Explicit deep copy (allocates to the source's bounds).
    void copy_from(const Array& o) {
        if (!o.allocated_) { deallocate(); return; }
        data_.reset(new T[o.size_ > 0 ? o.size_ : 1]());
        size_ = o.size_;
        allocated_ = true;
        lo_ = o.lo_; ext_ = o.ext_; mult_ = o.mult_;
        for (long k = 0; k < size_; ++k) data_[k] = o.data_[k];
    }

    long size() const { return size_; }
    long lbound(int d) const { return lo_[d - 1]; }
    long ubound(int d) const { return lo_[d - 1] + ext_[d - 1] - 1; }
    long extent(int d) const { return ext_[d - 1]; }
    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }

    void fill(const T& v) {
        for (long k = 0; k < size_; ++k) data_[k] = v;
    }

    template <typename... I>
    T& operator()(I... idx) {
        static_assert(sizeof...(I) == R, "one index per dimension");
        return data_[offset({static_cast<long>(idx)...})];
    }
    template <typename... I>
    const T& operator()(I... idx) const {
        static_assert(sizeof...(I) == R, "one index per dimension");
        return data_[offset({static_cast<long>(idx)...})];
    }

    // The whole array as one vector, numbered from 1 (rank 1 keeps its bound).
    View1<T> view() { return View1<T>(data_.get(), size_, 1, R == 1 ? lo_[0] : 1); }
    View1<const T> view() const {
        return View1<const T>(data_.get(), size_, 1, R == 1 ? lo_[0] : 1);
    }
    // One column: the first index runs, the trailing ones are fixed.
    template <typename... I>
    View1<T> col(I... trailing) {
        static_assert(sizeof...(I) == R - 1, "fix every index but the first");
        long off = offset({lo_[0], static_cast<long>(trailing)...});
        return View1<T>(data_.get() + off, ext_[0], 1, lo_[0]);
    }
    template <typename... I>
    View1<const T> col(I... trailing) const {
        static_assert(sizeof...(I) == R - 1, "fix every index but the first");
        long off = offset({lo_[0], static_cast<long>(trailing)...});
        return View1<const T>(data_.get() + off, ext_[0], 1, lo_[0]);
    }
    // One row of a matrix (strided).
    View1<T> row(long i) requires(R == 2) {
        return View1<T>(data_.get() + offset({i, lo_[1]}), ext_[1], mult_[1], lo_[1]);
    }

    T* begin() { return data_.get(); }
    T* end() { return data_.get() + size_; }
    const T* begin() const { return data_.get(); }
    const T* end() const { return data_.get() + size_; }

private:
    long offset(std::array<long, R> idx) const {
        long off = 0;
        for (int k = 0; k < R; ++k) {
#ifdef TARNO_BOUNDS_CHECK
            if (!allocated_ || idx[k] < lo_[k] || idx[k] >= lo_[k] + ext_[k])
                array_bounds_failure(k + 1, idx[k], lo_[k], lo_[k] + ext_[k] - 1);
#endif
            off += (idx[k] - lo_[k]) * mult_[k];
        }
        return off;
    }

    std::unique_ptr<T[]> data_;
    long size_ = 0;
    bool allocated_ = false;
    std::array<long, R> lo_{};
    std::array<long, R> ext_{};
    std::array<long, R> mult_{};
};

template <typename T> using Array1 = Array<T, 1>;
template <typename T> using Array2 = Array<T, 2>;
template <typename T> using Array3 = Array<T, 3>;
template <typename T> using Array4 = Array<T, 4>;

} // namespace core
