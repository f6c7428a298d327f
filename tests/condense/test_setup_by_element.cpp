// INIT's set-up made element by element: the same operators as the stages
// that hold every element's blocks at once, bit for bit, and a peak of held
// memory that is the kept blocks and the Schur complements alone.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "condense_support.hpp"
#include "core/parameters.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/element_setup.hpp"
#include "operators/interior_tensor.hpp"
#include "operators/static_condensation.hpp"
#include "setup_support.hpp"

namespace {

// Bytes the program holds through operator new (the arrays, the forms'
// vectors), now and at most since the last reset.
std::atomic<long> held_bytes{0}, most_held_bytes{0};

void note_held(long change) {
    const long now = held_bytes.fetch_add(change) + change;
    long most = most_held_bytes.load();
    while (now > most && !most_held_bytes.compare_exchange_weak(most, now)) {
    }
}

} // namespace

void* operator new(std::size_t n) {
    void* p = std::malloc(n > 0 ? n : 1);
    if (p == nullptr) throw std::bad_alloc();
    note_held(static_cast<long>(malloc_usable_size(p)));
    return p;
}
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    note_held(-static_cast<long>(malloc_usable_size(p)));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

using namespace setup_test;
namespace el = element;

namespace {

class SetUpByElement : public testing::Test {
protected:
    void SetUp() override { saved_threads_ = parameters::NUM_THREADS; }
    void TearDown() override {
        el::condense_as_built_allowed = true;
        parameters::NUM_THREADS = saved_threads_;
        reset_run();
    }
    int saved_threads_ = 1;
};

std::vector<std::tuple<int, int, double>> entries(const mat_ops::CSR_MATRIX& m) {
    std::vector<std::tuple<int, int, double>> out;
    if (!m.ROWINDEX.is_allocated() || !m.VAL.is_allocated()) return out;
    const int rows = static_cast<int>(m.ROWINDEX.size()) - 1;
    for (int r = 1; r <= rows; ++r)
        for (int k = m.ROWINDEX(r); k < m.ROWINDEX(r + 1); ++k) out.emplace_back(r, m.COL(k), m.VAL(k));
    return out;
}

template <class A>
std::vector<long> shape(const A& a) {
    if (!a.is_allocated()) return {};
    return {a.extent(1), a.extent(2), a.extent(3), a.lbound(4), a.ubound(4)};
}

// Everything of one operator that its solves read, exactly.
struct OperatorState {
    std::vector<long> inverse_shape, recovery_shape, product_shape;
    int elements = 0;
    std::vector<double> inverses, recoveries;
    struct Form {
        bool present = false;
        std::vector<double> D, coupling;
        std::vector<unsigned char> in_form, coupled;
        std::vector<int> triangle_at, recovery_at, next_read, last_read;
        long elements = 0, coupled_elements = 0;
        bool operator==(const Form&) const = default;
    };
    std::vector<Form> forms;
    std::vector<std::vector<std::tuple<int, int, double>>> free_free, free_dirichlet;
    bool operator==(const OperatorState&) const = default;
};

OperatorState state_of(char var) {
    OperatorState s;
    const OperatorSet set = operator_set(var, el::FIELDS_STARTINDEX);
    s.inverse_shape = shape(*set.inv);
    s.recovery_shape = shape(*set.inv_lct);
    s.product_shape = shape(*set.lc_inv);
    s.elements = set.inv->elements();
    s.inverses.assign(set.inv->begin(), set.inv->end());
    s.recoveries.assign(set.inv_lct->begin(), set.inv_lct->end());
    for (int k = el::FIELDS_STARTINDEX; k <= el::NFIELDS_REDUCED; ++k) {
        OperatorState::Form f;
        if (const static_condensation::InteriorTensor* t = set.inv->tensor(k)) {
            f = {true,         t->D,           t->coupling,  t->in_form,         t->coupled,
                 t->triangle_at, t->recovery_at, t->next_read, t->last_read, t->elements, t->coupled_elements};
        }
        s.forms.push_back(f);
        const OperatorSet at_k = operator_set(var, k);
        s.free_free.push_back(entries(*at_k.AHH));
        s.free_dirichlet.push_back(entries(*at_k.AHD));
    }
    return s;
}

struct SetUpState {
    Lines lines;
    std::vector<OperatorState> operators;
    bool v_shares = false, w_shares = false;
};

// The lines of the element blocks' set-up, and the forms' count (the
// derivative trial's figures and the order of the fields' threads are the
// machine's).
Lines set_up_lines(const Lines& all) {
    Lines out;
    bool in = false;
    for (const std::string& line : all) {
        if (line == "     Building global Laplacian and Helmholtzian matrices for inversion...") in = true;
        if (line == "     Building and factorising global Schur complement matrices...") in = false;
        if (in || line.starts_with("       Interior solves:") || line.starts_with("     Matrix factorisation"))
            out.push_back(line);
    }
    return out;
}

SetUpState set_up(const std::string& vars) {
    SetUpState s;
    s.lines = set_up_lines(run_setup());
    for (char var : vars) s.operators.push_back(state_of(var));
    s.v_shares = el::V_SHARES_U_BLOCKS;
    s.w_shares = el::W_SHARES_U_BLOCKS;
    return s;
}

struct Setting {
    const char* name;
    std::string mesh;
    std::string cfg;
    std::string vars;  // the operators looked at
    bool fourier = false, axisymmetric = false;
    long stored_elements;  // of the pressure's interiors
};

const std::string WALLS =
    "btag 1 vel 1 0.0 0.0\nbtag 2 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\nbtag 4 vel 1 0.0 0.0\nbtag 2 p 1 0.0\n";
const std::string DISC = "gvar_curve 1\ngvar_curve 2\nbtag 1 vel 1 0.0 0.0\nbtag 2 vel 1 0.0 0.0\nbtag 2 p 1 0.0\n";
// With a convective outlet (its boundary mass on the velocity's diagonal).
const std::string DISC_OUTLET = "gvar_curve 1\ngvar_curve 2\nbtag 1 vel 1 1.0 0.0\nbtag 2 vel 3\nbtag 2 p 1 0.0\n";

// The element-by-element set-up leaves every operator member, every tensor
// form with its places of the kept blocks, every assembled boundary matrix
// and the set-up's console lines as the stages leave them, bit for bit: on
// the disc with an outlet (one rectangle in the form, four curved elements
// on stored blocks), on rectangles only (no stored block kept), with the
// scalar, with Fourier modes (several fields, v and w on u's blocks) and in
// an axisymmetric run (v and w with blocks of their own, no tensor form).
// A fault in the arithmetic, a block kept at the wrong place or a line
// missing shows.
TEST_F(SetUpByElement, GivesTheStagesOperatorsBitForBit) {
    const std::vector<Setting> settings = {
        {"disc with an outlet", disc_mesh(), "gvar_n 10\n" + DISC_OUTLET, "puv", false, false, 4},
        {"rectangles", square_mesh(3), "gvar_n 10\n" + WALLS, "puv", false, false, 0},
        {"disc with the scalar", disc_mesh(), "gvar_n 10\ngvar_scalar_diff 0.5\n" + DISC, "pus", false, false, 4},
        {"disc in Fourier modes", disc_mesh(), "gvar_n 10\n" + DISC_OUTLET, "puvw", true, false, 4},
        {"axisymmetric rectangles", square_mesh(2), "gvar_n 10\n" + WALLS, "puvw", false, true, 4},
    };
    for (const Setting& t : settings) {
        SCOPED_TRACE(t.name);
        std::vector<SetUpState> runs;
        for (bool as_built : {false, true}) {
            start_up(t.mesh, t.cfg);
            if (t.fourier) {
                parameters::FOURIER_ACTIVE = true;
                parameters::NPLANES = 4;
                parameters::SEF_SPAN = 6.0;
            }
            parameters::AXISYMMETRIC = t.axisymmetric;
            parameters::WVEL_ACTIVE = t.axisymmetric;
            el::condense_as_built_allowed = as_built;
            runs.push_back(set_up(t.vars));
            parameters::AXISYMMETRIC = parameters::WVEL_ACTIVE = false;
        }
        ASSERT_GE(mesh::NI, 64) << "the symmetric form";
        EXPECT_EQ(runs[1].lines, runs[0].lines);
        EXPECT_GE(runs[1].lines.size(), 8u);
        EXPECT_EQ(runs[1].v_shares, runs[0].v_shares);
        EXPECT_EQ(runs[1].w_shares, runs[0].w_shares);
        ASSERT_EQ(runs[1].operators.size(), runs[0].operators.size());
        for (size_t q = 0; q < runs[0].operators.size(); ++q) {
            SCOPED_TRACE(std::string("operator ") + t.vars[q]);
            EXPECT_TRUE(runs[1].operators[q] == runs[0].operators[q]);
        }
        // Only the elements outside the tensor form keep their triangles.
        const std::vector<long>& p = runs[1].operators[0].inverse_shape;
        ASSERT_EQ(p.size(), 5u);
        EXPECT_EQ(p[2], t.stored_elements);
    }
}

// The most the set-up holds at once beyond what it keeps: with every
// element in the tensor form (64 rectangles at N 10, one thread) the
// element-by-element set-up holds no more than its kept members (the Schur
// complements, the forms) and one element's work, where the stages hold at
// least every element's interior blocks of two operators at once.
TEST_F(SetUpByElement, HoldsNoOperatorsBlocksOfEveryElementAtOnce) {
    start_up(square_mesh(8), "gvar_n 10\n" + WALLS);
    parameters::NUM_THREADS = 1;
    run_setup();  // the derivative operators and the rest of INIT in place
    const long interiors = static_cast<long>(mesh::NI) * mesh::NI * mesh::NELEM * static_cast<long>(sizeof(double));
    struct Measure {
        long most = 0, kept = 0;
    };
    auto measure = [&](bool as_built) {
        el::release_operator_blocks_only();
        const long before = held_bytes.load();
        most_held_bytes.store(before);
        cx::captured_lines([&] {
            {
                const el::SharedPlanarVelocityBlocks shared;
                if (as_built) {
                    EXPECT_TRUE(el::condense_as_built());
                } else {
                    EXPECT_FALSE(el::condense_as_built());
                    el::MAKE_LE();
                }
            }
            if (!as_built) {
                el::invert_interior_blocks();
                el::form_condensation_products();
                el::form_schur_complements();
                el::form_recovery_products();
                el::form_tensor_forms();
            }
        });
        return Measure{most_held_bytes.load() - before, held_bytes.load() - before};
    };
    el::condense_as_built_allowed = false;
    const Measure stages = measure(false);
    el::condense_as_built_allowed = true;
    const Measure by_element = measure(true);
    EXPECT_EQ(el::INVLE_I_FIELDS_P.extent(3), 0) << "every element in the form";
    // One element's work: a few element matrices and its blocks.
    const long work = 8L * mesh::NPEREL * mesh::NPEREL * static_cast<long>(sizeof(double));
    EXPECT_LE(by_element.most, by_element.kept + work) << by_element.most << " " << by_element.kept;
    EXPECT_GE(stages.most, stages.kept + 2 * interiors) << stages.most << " " << stages.kept;
    EXPECT_LT(by_element.most + 2 * interiors, stages.most);
}

} // namespace
