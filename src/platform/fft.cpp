// Spanwise transform layer over FFTW3.
#include "platform/fft.hpp"

#include <fftw3.h>

#include "platform/shared_library.hpp"

#include <limits>
#include <mutex>
#include <string>
#include <utility>

namespace fft {
namespace {

std::mutex& planner_lock() {
    static std::mutex m;
    return m;
}

// The library's entry points that this file calls, loaded with the first
// plan: runs without Fourier modes never map the library.
#define TARNO_FFTW_CALLS(X) \
    X(plan_guru64_dft) X(plan_guru64_dft_r2c) X(plan_guru64_dft_c2r) X(execute_dft) X(execute_dft_r2c) \
    X(execute_dft_c2r) X(destroy_plan) X(malloc) X(free)

struct FftwCalls {
#define TARNO_FFTW_POINTER(name) decltype(&::fftw_##name) name = nullptr;
    TARNO_FFTW_CALLS(TARNO_FFTW_POINTER)
#undef TARNO_FFTW_POINTER
};

FftwCalls fftw_calls;
std::string fftw_refusal;

// Loads the library once (called with the planner lock held, before every
// plan); false where it or one of its entry points cannot be had.
bool load_fftw() {
    static bool tried = false, loaded = false;
    if (tried) return loaded;
    tried = true;
    void* handle = shared_library::open(TARNO_FFTW_SONAME, fftw_refusal);
    if (handle == nullptr) return false;
    FftwCalls calls;
    bool all = true;
#define TARNO_FFTW_RESOLVE(name) \
    all = all && shared_library::resolve(handle, "fftw_" #name, TARNO_FFTW_SONAME, fftw_refusal, calls.name);
    TARNO_FFTW_CALLS(TARNO_FFTW_RESOLVE)
#undef TARNO_FFTW_RESOLVE
    if (!all) return false;
    fftw_calls = calls;
    loaded = true;
    return true;
}

// The entry points (the library loaded: a plan exists).
const FftwCalls& fftw() { return fftw_calls; }

} // namespace

std::string library_refusal() {
    std::lock_guard<std::mutex> lock(planner_lock());
    return fftw_refusal;
}

namespace {

// Estimating planner (no timing, no array access while planning), unaligned
// arrays allowed, scalar code paths only: a batch of rows is then computed by
// the same arithmetic as each row on its own.
constexpr unsigned PLAN_FLAGS = FFTW_ESTIMATE | FFTW_UNALIGNED | FFTW_NO_SIMD;
// Real-data plans may take the library's vector code paths: their rows are
// only ever transformed as one batch.
constexpr unsigned REAL_PLAN_FLAGS = FFTW_ESTIMATE | FFTW_UNALIGNED;

fftw_plan make_plan(int length, std::int64_t count, std::int64_t stride, fftw_complex* data, int sign) {
    fftw_iodim64 dim{length, stride, stride};   // n, input stride, output stride
    fftw_iodim64 batch{count, 1, 1};          // howmany, distances
    return fftw().plan_guru64_dft(1, &dim, count > 1 ? 1 : 0, &batch, data, data, sign, PLAN_FLAGS);
}

} // namespace

PlanPair::PlanPair(PlanPair&& o) noexcept { *this = std::move(o); }

PlanPair& PlanPair::operator=(PlanPair&& o) noexcept {
    if (this != &o) {
        release();
        std::swap(forward_, o.forward_);
        std::swap(backward_, o.backward_);
        std::swap(length_, o.length_);
        std::swap(count_, o.count_);
        std::swap(stride_, o.stride_);
        std::swap(forward_scale_, o.forward_scale_);
    }
    return *this;
}

void PlanPair::release() {
    if (forward_ || backward_) {
        std::lock_guard<std::mutex> lock(planner_lock());
        if (forward_) fftw().destroy_plan(static_cast<fftw_plan>(forward_));
        if (backward_) fftw().destroy_plan(static_cast<fftw_plan>(backward_));
    }
    forward_ = backward_ = nullptr;
    length_ = 0;
    count_ = 0;
    stride_ = 0;
    forward_scale_ = 1.0;
}

std::int64_t PlanPair::checked_stride(int length, std::int64_t count, std::int64_t stride) {
    if (stride == 0) stride = count;
    if (length < 1 || count < 1 || stride < count) return 0;
    if (stride > (std::numeric_limits<std::int64_t>::max() / 16) / length) return 0;
    return stride;
}

bool PlanPair::adopt(void* f, void* b, int length, std::int64_t count, std::int64_t stride) {
    if (!f || !b) {
        if (f) fftw().destroy_plan(static_cast<fftw_plan>(f));
        if (b) fftw().destroy_plan(static_cast<fftw_plan>(b));
        return false;
    }
    forward_ = f;
    backward_ = b;
    length_ = length;
    count_ = count;
    stride_ = stride;
    forward_scale_ = 1.0 / static_cast<double>(length);
    return true;
}

bool DftPlan::create(int length, std::int64_t count, std::int64_t stride) {
    release();
    stride = checked_stride(length, count, stride);
    if (stride == 0) return false;

    std::lock_guard<std::mutex> lock(planner_lock());
    if (!load_fftw()) return false;
    // The estimating planner reads no values, but wants an array of the
    // layout, which is asked of the allocator.
    const std::int64_t total = stride * (length - 1) + count;
    auto* scratch = static_cast<fftw_complex*>(fftw().malloc(sizeof(fftw_complex) * static_cast<size_t>(total)));
    if (!scratch) return false;
    fftw_plan f = make_plan(length, count, stride, scratch, FFTW_FORWARD);
    fftw_plan b = make_plan(length, count, stride, scratch, FFTW_BACKWARD);
    fftw().free(scratch);
    return adopt(f, b, length, count, stride);
}

void DftPlan::forward(std::complex<double>* data) const {
    auto* d = reinterpret_cast<fftw_complex*>(data);
    fftw().execute_dft(static_cast<fftw_plan>(forward_), d, d);
    const double s = forward_scale_;
    for (std::int64_t p = 0; p < length_; ++p) {
        std::complex<double>* column = data + p * stride_;
        for (std::int64_t k = 0; k < count_; ++k) column[k] *= s;
    }
}

void DftPlan::backward(std::complex<double>* data) const {
    auto* d = reinterpret_cast<fftw_complex*>(data);
    fftw().execute_dft(static_cast<fftw_plan>(backward_), d, d);
}

bool RealDftPlan::create(int length, std::int64_t count, std::int64_t stride) {
    release();
    stride = checked_stride(length, count, stride);
    if (stride == 0) return false;

    std::lock_guard<std::mutex> lock(planner_lock());
    if (!load_fftw()) return false;
    const std::int64_t total = stride * (length - 1) + count;
    auto* values = static_cast<double*>(fftw().malloc(sizeof(double) * static_cast<size_t>(total)));
    auto* coefficients = static_cast<fftw_complex*>(fftw().malloc(sizeof(fftw_complex) * static_cast<size_t>(total)));
    fftw_plan f = nullptr, b = nullptr;
    if (values && coefficients) {
        fftw_iodim64 dim{length, stride, stride};   // n, input stride, output stride
        fftw_iodim64 batch{count, 1, 1};            // howmany, distances
        const int batched = count > 1 ? 1 : 0;
        f = fftw().plan_guru64_dft_r2c(1, &dim, batched, &batch, values, coefficients, REAL_PLAN_FLAGS);
        b = fftw().plan_guru64_dft_c2r(1, &dim, batched, &batch, coefficients, values, REAL_PLAN_FLAGS);
    }
    fftw().free(values);
    fftw().free(coefficients);
    return adopt(f, b, length, count, stride);
}

void RealDftPlan::backward(std::complex<double>* coefficients, double* values) const {
    fftw().execute_dft_c2r(static_cast<fftw_plan>(backward_), reinterpret_cast<fftw_complex*>(coefficients), values);
}

void RealDftPlan::forward_unscaled(const double* values, std::complex<double>* coefficients) const {
    fftw().execute_dft_r2c(static_cast<fftw_plan>(forward_), const_cast<double*>(values),
                         reinterpret_cast<fftw_complex*>(coefficients));
}

} // namespace fft
