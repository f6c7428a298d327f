// Spanwise transform layer over FFTW3.
#include "platform/fft.hpp"

#include <fftw3.h>

#include <limits>
#include <mutex>
#include <utility>

namespace fft {
namespace {

std::mutex& planner_lock() {
    static std::mutex m;
    return m;
}

// Estimating planner (no timing, no array access while planning), unaligned
// arrays allowed, scalar code paths only: a batch of rows is then computed by
// the same arithmetic as each row on its own.
constexpr unsigned PLAN_FLAGS = FFTW_ESTIMATE | FFTW_UNALIGNED | FFTW_NO_SIMD;

fftw_plan make_plan(int length, std::int64_t count, fftw_complex* data, int sign) {
    fftw_iodim64 dim{length, count, count};   // n, input stride, output stride
    fftw_iodim64 batch{count, 1, 1};          // howmany, distances
    return fftw_plan_guru64_dft(1, &dim, count > 1 ? 1 : 0, &batch, data, data, sign, PLAN_FLAGS);
}

} // namespace

DftPlan::~DftPlan() { release(); }

DftPlan::DftPlan(DftPlan&& o) noexcept { *this = std::move(o); }

DftPlan& DftPlan::operator=(DftPlan&& o) noexcept {
    if (this != &o) {
        release();
        std::swap(forward_, o.forward_);
        std::swap(backward_, o.backward_);
        std::swap(length_, o.length_);
        std::swap(count_, o.count_);
        std::swap(forward_scale_, o.forward_scale_);
    }
    return *this;
}

bool DftPlan::create(int length, std::int64_t count) {
    release();
    if (length < 1 || count < 1) return false;
    if (count > (std::numeric_limits<std::int64_t>::max() / 16) / length) return false;

    std::lock_guard<std::mutex> lock(planner_lock());
    // The estimating planner reads no values, but wants an array of the
    // layout; one value per row and plane is asked of the allocator.
    const std::int64_t total = count * length;
    auto* scratch = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * static_cast<size_t>(total)));
    if (!scratch) return false;
    fftw_plan f = make_plan(length, count, scratch, FFTW_FORWARD);
    fftw_plan b = make_plan(length, count, scratch, FFTW_BACKWARD);
    fftw_free(scratch);
    if (!f || !b) {
        if (f) fftw_destroy_plan(f);
        if (b) fftw_destroy_plan(b);
        return false;
    }
    forward_ = f;
    backward_ = b;
    length_ = length;
    count_ = count;
    forward_scale_ = 1.0 / static_cast<double>(length);
    return true;
}

void DftPlan::release() {
    if (forward_ || backward_) {
        std::lock_guard<std::mutex> lock(planner_lock());
        if (forward_) fftw_destroy_plan(static_cast<fftw_plan>(forward_));
        if (backward_) fftw_destroy_plan(static_cast<fftw_plan>(backward_));
    }
    forward_ = backward_ = nullptr;
    length_ = 0;
    count_ = 0;
    forward_scale_ = 1.0;
}

void DftPlan::forward(std::complex<double>* data) const {
    auto* d = reinterpret_cast<fftw_complex*>(data);
    fftw_execute_dft(static_cast<fftw_plan>(forward_), d, d);
    const std::int64_t total = count_ * length_;
    const double s = forward_scale_;
    for (std::int64_t k = 0; k < total; ++k) data[k] *= s;
}

void DftPlan::backward(std::complex<double>* data) const {
    auto* d = reinterpret_cast<fftw_complex*>(data);
    fftw_execute_dft(static_cast<fftw_plan>(backward_), d, d);
}

} // namespace fft
