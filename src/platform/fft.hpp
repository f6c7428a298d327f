// Spanwise transform layer: in-place one-dimensional complex double DFTs of
// one length over a batch of interleaved sequences, over FFTW3.
//
// Layout.  A plan of length L and count M transforms an array of L*M complex
// values stored column by column as an (M x L) table: value (i, p) at position
// (p - 1)*M + (i - 1) from 0.  Transform i runs along row i (its L values lie
// M apart, distance 1 between rows).  With M = 1 it is one contiguous vector.
//
// Directions, with f_p the value in column p and c_k the value in slot k + 1:
//   forward   c_k = (1/L) * sum_p f_p exp(-2 pi i k (p - 1) / L)
//   backward  f_p = sum_k c_k exp(+2 pi i k (p - 1) / L), unscaled,
// so forward then backward returns the input.  The forward scale 1/L is held
// as a double and applied after the unscaled library transform.
//
// Plans are made with the library's estimating planner, so results never
// depend on timing, and for unaligned arrays, so any array of the layout may
// be transformed.  Making and releasing plans is serialised by one lock (the
// library's planner is not thread-safe); executing a plan is re-entrant on
// distinct arrays.
#pragma once

#include <complex>
#include <cstdint>

namespace fft {

class DftPlan {
public:
    DftPlan() = default;
    ~DftPlan();
    DftPlan(const DftPlan&) = delete;
    DftPlan& operator=(const DftPlan&) = delete;
    DftPlan(DftPlan&& o) noexcept;
    DftPlan& operator=(DftPlan&& o) noexcept;

    // Makes the forward and backward plans for length >= 1 and count >= 1,
    // replacing (and releasing) any plans held before.  Returns false, and
    // holds no plan, when the sizes are out of range (L*M must stay below
    // 2^62 values) or the library cannot make a plan.
    bool create(int length, std::int64_t count);
    // Releases both plans; the object becomes empty.
    void release();

    bool is_ready() const { return forward_ != nullptr; }
    int length() const { return length_; }
    std::int64_t count() const { return count_; }
    double forward_scale() const { return forward_scale_; }

    // Transform of the length*count values at data, in place.  The plan must
    // be ready.
    void forward(std::complex<double>* data) const;
    void backward(std::complex<double>* data) const;

private:
    void* forward_ = nullptr;   // the library's plan handles
    void* backward_ = nullptr;
    int length_ = 0;
    std::int64_t count_ = 0;
    double forward_scale_ = 1.0;
};

} // namespace fft
