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
#include <string>

namespace fft {

// Why no plan can be made at all (the library, loaded with the first plan,
// cannot be had): one line, empty while the library loads or has not been
// asked for.
std::string library_refusal();

// The forward and backward plans of one length and count, as the library's
// handles; what the complex and the real-data plans below have in common.
class PlanPair {
public:
    PlanPair(const PlanPair&) = delete;
    PlanPair& operator=(const PlanPair&) = delete;

    // Releases both plans; the object becomes empty.
    void release();

    bool is_ready() const { return forward_ != nullptr; }
    int length() const { return length_; }
    std::int64_t count() const { return count_; }
    // Distance between the columns (count unless the plan covers a block of
    // the rows of a taller table).
    std::int64_t stride() const { return stride_; }
    double forward_scale() const { return forward_scale_; }

protected:
    PlanPair() = default;
    ~PlanPair() { release(); }
    PlanPair(PlanPair&& o) noexcept;
    PlanPair& operator=(PlanPair&& o) noexcept;
    // Holds the plans f and b of that length and count (forward scale
    // 1/length); when either is null, destroys the other and returns false.
    // Called with the planner lock held.
    bool adopt(void* f, void* b, int length, std::int64_t count, std::int64_t stride);
    // The stride a creation asks for (0: count), or 0 when the sizes are out
    // of range (L*stride must stay below 2^62 values, stride >= count >= 1).
    static std::int64_t checked_stride(int length, std::int64_t count, std::int64_t stride);

    void* forward_ = nullptr;   // the library's plan handles
    void* backward_ = nullptr;
    int length_ = 0;
    std::int64_t count_ = 0;
    std::int64_t stride_ = 0;
    double forward_scale_ = 1.0;
};

class DftPlan : public PlanPair {
public:
    DftPlan() = default;
    DftPlan(DftPlan&& o) noexcept = default;
    DftPlan& operator=(DftPlan&& o) noexcept = default;

    // Makes the forward and backward plans for length >= 1 and count >= 1,
    // replacing (and releasing) any plans held before.  Returns false, and
    // holds no plan, when the sizes are out of range (L*M must stay below
    // 2^62 values) or the library cannot make a plan.  With a stride the
    // plans transform `count` rows of a table whose columns lie `stride`
    // apart (stride >= count): data then points at the block's first row.
    // Each row is transformed by the same arithmetic in any batch.
    bool create(int length, std::int64_t count, std::int64_t stride = 0);

    // Transform of the length*count values at data (the block's rows of
    // each column), in place.  The plan must be ready.
    void forward(std::complex<double>* data) const;
    void backward(std::complex<double>* data) const;

};

// Real sequences of the same layout: `count` real sequences of length L as
// an (M x L) table of doubles (value (i, p) at (p - 1)*M + (i - 1)), and
// their coefficients c_0 .. c_{L/2} as the first L/2 + 1 columns of an
// (M x L) table of complex values (the columns beyond are neither read nor
// written).  The directions are those of DftPlan for a row whose
// coefficients above L/2 are the conjugates of those below (c_{L-k} =
// conj(c_k)) and whose c_0 (and c_{L/2} for even L) is real: the imaginary
// parts of those are not read.  Same planner, locking and re-entrance as
// DftPlan, but the library's vector code paths are allowed (a batch is then
// not computed bit for bit as each row alone); about half the work of a
// complex transform of the table.
class RealDftPlan : public PlanPair {
public:
    RealDftPlan() = default;

    // As DftPlan::create (the values and the coefficients both with the
    // stride).  The rows of a batch share the library's vector code paths:
    // a row's bits depend on the batch's size and on its place in it.
    bool create(int length, std::int64_t count, std::int64_t stride = 0);

    // values := the backward transform of the coefficients, unscaled; the
    // coefficient columns read are overwritten (work space).
    void backward(std::complex<double>* coefficients, double* values) const;
    // coefficients := the forward transform of the values WITHOUT the factor
    // forward_scale() (the caller applies it where it copies them out); the
    // values are kept.
    void forward_unscaled(const double* values, std::complex<double>* coefficients) const;

};

} // namespace fft
