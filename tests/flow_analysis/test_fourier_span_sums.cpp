// The spanwise spectrum that the L2 norm of Fourier runs transforms to the
// planes, the span-integrated square at single nodes against closed forms,
// and the column titles of the data files.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "operators/element.hpp"
#include "output/flowrate.hpp"
#include "output/l2norm.hpp"
#include "timeint/se_fourier.hpp"

namespace {

using cplx = std::complex<double>;

// Run state of a tiny Fourier "mesh" of two geometry nodes whose u, v and w
// rows are the node numbers themselves, put back as it was afterwards.
class TwoNodeFourier : public testing::Test {
protected:
    void SetUp() override {
        saved_ = {parameters::NPLANES, parameters::NADV, mesh::NUMBER_X};
        saved_span_ = parameters::SEF_SPAN;
        saved_axi_ = parameters::AXISYMMETRIC;
        for (auto* m : {&mesh::INDX_X_TO_U, &mesh::INDX_X_TO_V, &mesh::INDX_X_TO_W}) {
            m->allocate(2);
            (*m)(1) = 1;
            (*m)(2) = 2;
        }
    }
    void TearDown() override {
        parameters::NPLANES = saved_[0];
        parameters::NADV = saved_[1];
        mesh::NUMBER_X = saved_[2];
        parameters::SEF_SPAN = saved_span_;
        parameters::AXISYMMETRIC = saved_axi_;
        for (auto* m : {&mesh::INDX_X_TO_U, &mesh::INDX_X_TO_V, &mesh::INDX_X_TO_W}) m->deallocate();
        for (auto* f : {&se_fourier_data::UF_G3, &se_fourier_data::VF_G3, &se_fourier_data::WF_G3}) f->deallocate();
        se_fourier_data::DFT_DESC_X.release();
        element::RADIUS_X.deallocate();
    }
    // Sets the counts and zero modal fields of NPLANES planes.
    void planes(int nplanes, bool two_thirds) {
        parameters::NPLANES = nplanes;
        parameters::NADV = two_thirds ? 3 * (nplanes / 2) : nplanes + 2;
        mesh::NUMBER_X = 2;
        for (auto* f : {&se_fourier_data::UF_G3, &se_fourier_data::VF_G3, &se_fourier_data::WF_G3}) {
            f->allocate(2, nplanes / 2 + 1);
            f->fill(cplx(0.0, 0.0));
        }
        ASSERT_TRUE(se_fourier_data::DFT_DESC_X.create(parameters::NADV, 2));
    }

private:
    std::array<int, 3> saved_{};
    double saved_span_ = 0.0;
    bool saved_axi_ = false;
};

// Slot j of node n as a label: "m3" for mode 3, "c3" for its conjugate, "0"
// for an empty slot (mode m of node n holds n + m i, so both are known).
std::vector<std::string> slot_labels(int node) {
    const int nadv = parameters::NADV;
    std::vector<cplx> out(static_cast<size_t>(2 * nadv));
    l2norm::FILL_SPECTRUM(se_fourier_data::UF_G3, mesh::INDX_X_TO_U, out);
    std::vector<std::string> labels;
    for (int j = 1; j <= nadv; ++j) {
        const cplx c = out[static_cast<size_t>((j - 1) * 2 + node - 1)];
        if (c == cplx(0.0, 0.0))
            labels.push_back("0");
        else if (c.imag() >= 0 && c.real() == node)
            labels.push_back("m" + std::to_string(static_cast<int>(c.imag())));
        else if (c.real() == node)
            labels.push_back("c" + std::to_string(static_cast<int>(-c.imag())));
        else
            labels.push_back("?");
    }
    return labels;
}

TEST_F(TwoNodeFourier, SpectrumSlotsOfEveryPlaneCount) {
    struct Case {
        int nplanes;
        bool two_thirds;
        std::vector<std::string> slots;
    };
    const Case cases[] = {
        {4, false, {"m0", "m1", "m2", "0", "c2", "c1"}},
        {4, true, {"m0", "m1", "m2", "0", "c2", "c1"}},
        {8, false, {"m0", "m1", "m2", "m3", "m4", "0", "c4", "c3", "c2", "c1"}},
        {8, true, {"m0", "m1", "m2", "m3", "m4", "0", "0", "0", "c4", "c3", "c2", "c1"}},
        {5, false, {"m0", "m1", "m2", "0", "0", "c2", "c1"}},
        {2, true, {"m0", "m1", "c1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "NPLANES " << c.nplanes << (c.two_thirds ? " with" : " without")
                                        << " the two-thirds rule");
        planes(c.nplanes, c.two_thirds);
        for (int k = 1; k <= c.nplanes / 2 + 1; ++k)
            for (int n = 1; n <= 2; ++n) se_fourier_data::UF_G3(n, k) = cplx(n, k - 1);
        for (int n = 1; n <= 2; ++n) EXPECT_EQ(slot_labels(n), c.slots) << "node " << n;
    }
}

// A node holding mode m >= 1 alone, of value c, gives 2 |c|^2 SEF_SPAN (the
// highest stored mode too); mode 0 counts its real part only; the radius
// multiplies in axisymmetric runs, without any 2 pi.
TEST_F(TwoNodeFourier, SpanIntegratedSquareAtOneNode) {
    struct Case {
        int nplanes;
        bool two_thirds;
        int component;  // 0 u, 1 v, 2 w
        int mode;
        cplx value;
        double want;    // per unit span
    };
    const cplx c(0.6, -0.8);
    const Case cases[] = {
        {4, false, 0, 1, c, 2.0},  {4, true, 1, 2, c, 2.0},      {8, true, 2, 4, 2.0 * c, 8.0},
        {5, false, 0, 2, c, 2.0},  {2, true, 2, 1, c, 2.0},      {4, false, 0, 0, cplx(3.0, 0.0), 9.0},
        {4, false, 1, 0, cplx(0.0, 5.0), 0.0},                   {8, false, 2, 0, cplx(-2.0, 7.0), 4.0},
    };
    for (const bool axi : {false, true}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << "NPLANES " << k.nplanes << " component " << k.component << " mode "
                                            << k.mode << (axi ? " axisymmetric" : ""));
            planes(k.nplanes, k.two_thirds);
            parameters::SEF_SPAN = 1.7;
            parameters::AXISYMMETRIC = axi;
            element::RADIUS_X.allocate(2);
            element::RADIUS_X(1) = 0.0;
            element::RADIUS_X(2) = 1.3;
            auto* fields = std::array{&se_fourier_data::UF_G3, &se_fourier_data::VF_G3,
                                      &se_fourier_data::WF_G3}[static_cast<size_t>(k.component)];
            for (int n = 1; n <= 2; ++n) (*fields)(n, k.mode + 1) = k.value;
            std::vector<double> got(2);
            l2norm::SEF_VEL_MAG_SQR(got);
            const double factor2 = axi ? 1.7 * 1.3 : 1.7;
            EXPECT_NEAR(got[1], k.want * factor2, 1e-14 * std::max(1.0, k.want));
            EXPECT_NEAR(got[0], axi ? 0.0 : k.want * 1.7, 1e-14 * std::max(1.0, k.want));
        }
    }
}

TEST(ColumnTitles, BoundaryAndModeNumbers) {
    struct Case {
        int number;
        const char* bndry;
        const char* flux;
        const char* mode;
    };
    const Case cases[] = {
        {0, "                  bndry00", "             flux_bndry00", "                   E_k000"},
        {1, "                  bndry01", "             flux_bndry01", "                   E_k001"},
        {9, "                  bndry09", "             flux_bndry09", "                   E_k009"},
        {10, "                  bndry10", "             flux_bndry10", "                   E_k010"},
        {42, "                  bndry42", "             flux_bndry42", "                   E_k042"},
        {99, "                  bndry99", "             flux_bndry99", "                   E_k099"},
        {100, "                  bndry**", "             flux_bndry**", "                   E_k100"},
        {512, "                  bndry**", "             flux_bndry**", "                   E_k512"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flowrate::boundary_title("                  bndry", c.number), c.bndry);
        EXPECT_EQ(flowrate::boundary_title("             flux_bndry", c.number), c.flux);
        EXPECT_EQ(l2norm::mode_title(c.number), c.mode);
        EXPECT_EQ(std::string(c.mode).size(), 25u);
    }
}

} // namespace
