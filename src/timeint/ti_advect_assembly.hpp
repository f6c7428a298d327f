// Element-to-global assembly shared by the advection terms and the pressure
// substep: every result is zeroed; for each element, in increasing order, the
// inputs are gathered through their numberings, an element term gives plain
// nodal values of every result, and WE times the value of local node j is
// added to the result's entry of local node j, one node after the other (so
// an element that carries one degree of freedom at two of its nodes adds
// both); at the end a result may be multiplied, entry by entry, by its
// inverse assembled mass, which turns it into the WE-weighted mean of the
// element values.
//
// With `parallel` the element loop runs in a region of NUM_THREADS threads:
// each thread adds its static, contiguous block of elements into
// zero-initialised private copies of the full results and, when its block is
// done, adds the copies into the results under the caller's lock, in order
// of arrival.  One thread gives the serial sum bit for bit.
//
// The element term is called as kernel(e, in, out) with spans of NPEREL
// values in element-local order: in[k] the gathered values of input k, out[k]
// to be filled with the values of result k (every entry).  It may be called
// from several threads at once.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

#include "core/parameters.hpp"
#include "core/array.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"

namespace ti_advection::assembly {

// An input field and the numbering through which it is gathered.
struct Gather {
    const core::Array<int, 2>* number;
    core::View1<const double> values;
};

// A result, the numbering through which it is scattered and its inverse
// assembled mass (null: the sum is left unscaled).
struct Scatter {
    const core::Array<int, 2>* number;
    core::View1<double> result;
    const core::Array<double, 1>* inv_mass = nullptr;
};

namespace detail {

// Per-call element storage: gathered inputs and element results.
template <std::size_t NIN, std::size_t NOUT>
struct ElementBuffers {
    explicit ElementBuffers(int nperel)
        : store(static_cast<std::size_t>(nperel) * (NIN + NOUT)), n(static_cast<std::size_t>(nperel)) {
        for (std::size_t k = 0; k < NIN; ++k) in[k] = std::span<const double>(store.data() + k * n, n);
        for (std::size_t k = 0; k < NOUT; ++k) out[k] = std::span<double>(store.data() + (NIN + k) * n, n);
    }
    double* input(std::size_t k) { return store.data() + k * n; }
    std::vector<double> store;
    std::size_t n;
    std::array<std::span<const double>, NIN> in;
    std::array<std::span<double>, NOUT> out;
};

// Elements first..last into the targets (one per result, 1-based views).
template <std::size_t NIN, std::size_t NOUT, class Kernel>
void element_range(int first, int last, const std::array<Gather, NIN>& inputs,
                   const std::array<Scatter, NOUT>& outputs,
                   const std::array<core::View1<double>, NOUT>& targets, Kernel& kernel) {
    const int nperel = mesh::NPEREL;
    const auto& we = element::WE;
    ElementBuffers<NIN, NOUT> buf(nperel);
    for (int e = first; e <= last; ++e) {
        for (std::size_t k = 0; k < NIN; ++k) {
            const auto& num = *inputs[k].number;
            const auto& vals = inputs[k].values;
            double* dst = buf.input(k);
            for (int j = 1; j <= nperel; ++j) dst[j - 1] = vals(num(j, e));
        }
        kernel(e, buf.in, buf.out);
        const long base = static_cast<long>(e - 1) * nperel;
        for (std::size_t k = 0; k < NOUT; ++k) {
            const auto& num = *outputs[k].number;
            const auto& tgt = targets[k];
            const double* nn = buf.out[k].data();
            for (int j = 1; j <= nperel; ++j) {
                double& entry = tgt(num(j, e));
                entry = entry + we(base + j) * nn[j - 1];
            }
        }
    }
}

} // namespace detail

template <std::size_t NIN, std::size_t NOUT, class Kernel>
void assemble(const std::array<Gather, NIN>& inputs, const std::array<Scatter, NOUT>& outputs,
              bool parallel, std::mutex& merge_lock, Kernel&& kernel) {
    for (const auto& o : outputs) o.result.fill(0.0);
    const int nelem = mesh::NELEM;

    if (!parallel) {
        std::array<core::View1<double>, NOUT> targets;
        for (std::size_t k = 0; k < NOUT; ++k) targets[k] = outputs[k].result;
        detail::element_range(1, nelem, inputs, outputs, targets, kernel);
    } else {
#pragma omp parallel num_threads(parameters::NUM_THREADS)
        {
            // The private copies keep their storage on the thread from call to
            // call (fresh pages for every call cost more than the loop).
            thread_local std::array<std::vector<double>, NOUT> priv;
            std::array<core::View1<double>, NOUT> targets;
            for (std::size_t k = 0; k < NOUT; ++k) {
                const std::size_t len = static_cast<std::size_t>(outputs[k].result.size());
                if (priv[k].size() < len) priv[k].resize(len);
                std::fill(priv[k].begin(), priv[k].begin() + static_cast<std::ptrdiff_t>(len), 0.0);
                targets[k] = core::View1<double>(priv[k].data(), outputs[k].result.size());
            }
            // The static schedule hands every thread at most one contiguous block.
            int first = 0, last = -1;
#pragma omp for schedule(static) nowait
            for (int e = 1; e <= nelem; ++e) {
                if (first == 0) first = e;
                last = e;
            }
            if (first > 0) detail::element_range(first, last, inputs, outputs, targets, kernel);
            {
                std::lock_guard<std::mutex> guard(merge_lock);
                for (std::size_t k = 0; k < NOUT; ++k) {
                    const auto& res = outputs[k].result;
                    const double* p = priv[k].data();
                    const long len = res.size();
                    for (long i = 1; i <= len; ++i) res(i) = res(i) + p[i - 1];
                }
            }
        }
    }

    for (const auto& o : outputs) {
        if (o.inv_mass == nullptr) continue;
        const auto& inv = *o.inv_mass;
        const long len = o.result.size();
        for (long i = 1; i <= len; ++i) o.result(i) = inv(i) * o.result(i);
    }
}

} // namespace ti_advection::assembly
