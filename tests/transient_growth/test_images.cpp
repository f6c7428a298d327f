// Grey-map images of matrices: header, levels on the logarithmic scale, the
// row layout, the limits of the scale, and a file that cannot be created.
#include "svd_fixture.hpp"

#include <string>
#include <vector>

#include "output/saveload.hpp"

namespace {

using svd_test::cplx;
using svd_test::SolverCase;

core::Array<double, 2> real_matrix(const std::vector<std::vector<double>>& rows) {
    core::Array<double, 2> a;
    a.allocate(static_cast<int>(rows.size()), static_cast<int>(rows.empty() ? 0 : rows[0].size()));
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < rows[i].size(); ++j) a(static_cast<long>(i + 1), static_cast<long>(j + 1)) = rows[i][j];
    return a;
}

std::string field(int level) {
    const std::string v = std::to_string(level);
    return std::string(12 - v.size(), ' ') + v;
}

TEST_F(SolverCase, MatrixImagesOnTheLogarithmicScale) {
    struct Case {
        std::vector<std::vector<double>> rows;
        std::string body;   // the lines after the header
    };
    const std::string b255 = field(255), b0 = field(0);
    const Case cases[] = {
        {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, b255 + b0 + b0 + "\n" + b0 + b255 + b0 + "\n" + b0 + b0 + b255 + "\n"},
        {{{1, 0.1}, {0.01, 0.001}}, b255 + field(188) + "\n" + field(121) + b0 + "\n"},
        // Equal magnitudes, and zeros: no span, all black.
        {{{2, -2}, {-2, 2}}, b0 + b0 + "\n" + b0 + b0 + "\n"},
        {{{0, 0}}, b0 + b0 + "\n"},
        // A largest entry not large against the floor would lie above 255.
        {{{0, 1e-10}}, b0 + b255 + "\n"},
    };
    for (const Case& c : cases) {
        saveload::MATRIX_VISUALISATION_FULL_R("img", real_matrix(c.rows));
        const std::string head = "P2\n" + std::to_string(c.rows[0].size()) + "  " + std::to_string(c.rows.size()) +
                                 "\n255\n";
        EXPECT_EQ(read("img.pgm"), head + c.body);
    }
    // A complex entry 3 + 4i is drawn like 5.
    core::Array<cplx, 2> z;
    z.allocate(1, 2);
    z(1, 1) = {3.0, 4.0};
    z(1, 2) = 0.05;
    saveload::MATRIX_VISUALISATION_FULL_C("zimg", z);
    saveload::MATRIX_VISUALISATION_FULL_R("rimg", real_matrix({{5.0, 0.05}}));
    EXPECT_EQ(read("zimg.pgm"), read("rimg.pgm"));
}

TEST_F(SolverCase, LongImageRowsWrapAfterSixLevels) {
    std::vector<double> row(13);
    for (std::size_t j = 0; j < row.size(); ++j) row[j] = 1.0;
    saveload::MATRIX_VISUALISATION_FULL_R("wide", real_matrix({row, row}));
    const auto lines = svd_test::split_lines(read("wide.pgm"));
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[1], "13  2");
    for (const std::size_t l : {3u, 4u, 6u, 7u}) EXPECT_EQ(lines[l].size(), 72u) << l;
    EXPECT_EQ(lines[5], field(0));
}

// A view into a larger array is drawn by its own extents and entries only;
// a matrix without rows gives the header alone; a second call replaces the
// file.
TEST_F(SolverCase, ViewsEmptyMatricesAndRepeatedNames) {
    core::Array<cplx, 2> big;
    big.allocate(6, 7);
    big.fill(cplx(1e6, 0.0));   // outside the view: would take the top of the scale
    for (long i = 2; i <= 4; ++i)
        for (long j = 2; j <= 6; ++j) big(i, j) = (i == j) ? cplx(1.0, 0.0) : cplx(0.0, 0.0);
    saveload::MATRIX_VISUALISATION_FULL_C("view", &big(2, 2), 3, 5, 6);
    const std::string b255 = field(255), b0 = field(0);
    EXPECT_EQ(read("view.pgm"), "P2\n5  3\n255\n" + b255 + b0 + b0 + b0 + b0 + "\n" + b0 + b255 + b0 + b0 + b0 + "\n" +
                                    b0 + b0 + b255 + b0 + b0 + "\n");

    core::Array<double, 2> none;
    none.allocate(0, 4);
    saveload::MATRIX_VISUALISATION_FULL_R("none", none);
    EXPECT_EQ(read("none.pgm"), "P2\n4  0\n255\n");

    saveload::MATRIX_VISUALISATION_FULL_R("again", real_matrix({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    saveload::MATRIX_VISUALISATION_FULL_R("again", real_matrix({{1}}));
    EXPECT_EQ(read("again.pgm"), "P2\n1  1\n255\n" + b0 + "\n");
}

TEST_F(SolverCase, ImageThatCannotBeCreatedIsNamed) {
    testing::internal::CaptureStdout();
    saveload::MATRIX_VISUALISATION_FULL_R("no_such_folder/img", real_matrix({{1.0}}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "     Error! Error opening file \"no_such_folder/img.pgm\". Matrix image not written.\n");
}

} // namespace
