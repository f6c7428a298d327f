// Hexahedral systems across processes: each process applies the operators
// to its own elements (the cut of the last INIT, partition::ELEMENT_RANK)
// on the dofs those elements hold, its own dofs (those whose lowest holding
// rank it is) first, then the copies of dofs other processes own.  The sum
// over the processes that hold a dof is the only exchange of a product; a
// solve's vector sums run over the own dofs and are added over the
// processes (krylov::Spread); the solution goes to every process whole.
//
// Every process keeps the mesh, the fields and the whole numbering; the
// solves' operators, vectors and preconditioners are split, and so are the
// element loops of a step's explicit terms: each process assembles its own
// elements' share of a whole vector, and RankPart::finish_assembly sums the
// shared entries with the other holders (and, where asked, makes the whole
// vector whole on every process).  The pressure's preconditioner is the
// library's multigrid of the trilinear sub-grid matrix spread over the
// processes, each its own rows.
#pragma once

#include <memory>
#include <vector>

#include "core/array.hpp"
#include "operators/hex_operator.hpp"
#include "platform/halo_exchange.hpp"
#include "platform/krylov.hpp"

namespace hex_ranks {

// Whether the hexahedral systems of this run are split over processes.
bool SPREAD();
// The mesh element of this process's element e (1-based); e itself in one
// process.
int MESH_ELEMENT(int e);

// This process's elements (mesh numbers, ascending) of the cut that the
// last own_factors read; empty in one process.
const std::vector<int>& OWN_ELEMENTS();

// The geometric factors of this process's elements, in ascending mesh order;
// it takes those elements from the current cut, which RankPart and
// MESH_ELEMENT then read (INIT's operator build calls it first).
hex_operator::HexFactors own_factors(const hex_operator::HexFactors& all);

// The mesh elements (ascending) that hold a dof of `global_number`
// (NPEREL x NELEM, 1-based dofs 1..number) this process owns (the lowest
// rank whose elements hold it): the elements a row of this process reads.
std::vector<int> elements_of_own_rows(const int* global_number, long number);

// This process's share of one variable's system.
class RankPart final : public hex_operator::SharedSum {
public:
    // From the variable's numbering (NPEREL x NELEM, 1-based dofs 1..number,
    // boundary dofs 1..nbndry, Dirichlet nmh+1..nbndry), its held rows (global
    // dofs, may be null) and this process's factors.
    RankPart(const hex_operator::HexFactors& own, const int* global_number, long number, int nmh, int nbndry,
             const core::Array<int, 1>* held);
    // The local numbering (its shared sum is this part; the system may take
    // it over).
    hex_operator::HexNumbering numbering;
    long owned = 0;
    std::vector<long> global_of;  // per local dof its 0-based dof of the whole numbering

    void sum(double* values, bool fixed_rows_too) const override;
    // The entries that other processes own take the owners' values.
    void copy_from_owners(double* values) const;
    // Every process's own entries of `local` written to `whole` (1-based over
    // the whole numbering) on every process.
    void spread_owned(const double* local, core::View1<double> whole) const;
    // A vector over the whole numbering (1-based) whose entries at this
    // process's dofs hold its own elements' sums: each shared entry takes
    // the sum over its holders, then every local entry is scaled by its
    // inverse mass (null: none).  With `everywhere` the whole vector is then
    // made whole on every process; else only the local entries are final.
    void finish_assembly(core::View1<double> whole, const core::Array<double, 1>* inv_mass, bool everywhere) const;
    // The sum of the own entries, added over the processes in rank order.
    double owned_sum(const double* local) const;
    // Whether an element of this process holds whole dof g (0-based).
    bool holds(long g) const { return local_of(g) >= 0; }
    // The local dof of whole dof g (0-based; -1: no element here holds it).
    long local_of(long g) const;
    // The value of whole dof g (0-based) on every process.
    double value_at(const double* local, long g) const;
    // The rows of the own dofs of a matrix over the whole numbering, its
    // columns numbered as the rows of all processes: process after process,
    // each its own dofs in ascending order (this process's from first_row()).
    krylov::CsrMatrix owned_rows(const krylov::CsrMatrix& whole) const;
    long first_row() const { return first_row_; }
    const krylov::Spread* spread() const { return &spread_; }
    // The bytes this part holds (its maps, its numbering and the plan of its
    // exchanges): a dof of the whole numbering costs it 4 bytes, the rest
    // is of its own elements' dofs.
    std::size_t bytes() const;

private:
    halo::Plan plan_;
    std::vector<unsigned char> fixed_;    // the numbering's fixed rows
    long whole_number_ = 0;               // dofs of the whole numbering
    std::vector<long> owned_counts_;      // per rank
    std::vector<int> owned_of_every_;     // every rank's own dofs (0-based), rank after rank
    long first_row_ = 0;                  // this rank's first place there
    mutable std::vector<double> assembled_;
    krylov::Spread spread_;
};

// The part whose local numbering was made from the element numbering
// `numbering` (the system builder records them; null: none, as in one
// process).
const RankPart* PART_OF(const core::Array<int, 2>& numbering);
void SET_PART(const core::Array<int, 2>& numbering, const RankPart* part);
void FORGET_PARTS();
// The bytes of the buffer every part's gathers share.
std::size_t gather_buffer_bytes();

// A preconditioner of the own rows (the first `owned` entries) made whole:
// the copies take their owners' results.
std::unique_ptr<krylov::Preconditioner> owned_rows_preconditioner(std::unique_ptr<krylov::Preconditioner> inner,
                                                                  const RankPart& part);

}  // namespace hex_ranks
