// The step driver (module TI_STEP): one loop for every kind of run.  Each
// kind of step (planar and axisymmetric with its perturbation fields, 3D,
// spectral-element/Fourier) supplies the step itself (through the time
// scheme of ti_step_scheme.* for what comes before its explicit terms and
// implicit solves) and the fields it advances; the driver owns what
// follows every step: the history count, the machine's load, the checks of
// the newest level (values that are not finite, runaway base velocities and
// scalars, perturbation energies past the bound of the base's strain rate),
// the progress line, the stopping criterion, the monitor lines and the
// interrupts.  Every stepping command reaches it through DO_STEPS.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "timeint/ti_step.hpp"
#include "timeint/ti_step_scheme.hpp"

namespace ti_step {

// ---- the fields a step advances ------------------------------------------------------
// The groups of the progress line (FieldGroup) are the time scheme's; a
// group holds at most every perturbation field (adding past that throws).
constexpr int MOST_FIELDS_OF_GROUP = PERT_FIELDS;

// The newest and the previous level of every field of a group, as doubles
// (a complex value is two).  A kind of step fills it after every step (the
// rotation moves the storage).
struct WatchedFields {
    struct Pair {
        std::span<const double> NEWEST, PREVIOUS;
    };
    struct Group {
        Pair FIELDS[MOST_FIELDS_OF_GROUP];
        int COUNT = 0;
    };
    Group GROUPS[FIELD_GROUPS];
    // Across processes: modal fields hold the columns of the rank's own
    // modes alone, and the scans and changes join the answers of all ranks
    // (every rank then takes part in each).
    bool OWN_MODES = false;
    void add(FieldGroup G, std::span<const double> NEWEST, std::span<const double> PREVIOUS);
    bool has(FieldGroup G) const { return GROUPS[G].COUNT > 0; }
};

// The largest |newest - previous| of a group (LARGEST_CHANGE over its
// fields); NaN when a NaN difference was passed over.
double GROUP_CHANGE(const WatchedFields& F, FieldGroup G);

// What one kind of run does in a step.
class StepKind {
public:
    virtual ~StepKind() = default;
    // Once before the first step of a call, after the driver has checked the
    // history spacing and reconstructed the base history where it must.
    virtual void begin() {}
    // One step: the time moved by DT (back when the call steps backward),
    // the histories rotated and the new levels formed.  A step that learnt
    // on the way whether its newest base velocity is broken, and its largest
    // magnitude, returns that; the driver then scans only the other fields.
    virtual std::optional<NewestLevel> advance(int ISTEP) = 0;
    // The records of the fields the step advances (STEP_FIELDS); the
    // divergence check watches those that WATCHED names.
    virtual std::span<const SchemeField* const> fields() const = 0;
};

// The scan of the newest level of every watched field: whether a value is
// broken (NaN, infinite, a complex modulus past the largest double) and the
// largest magnitude of each group; a step's own account of its base
// velocity (KNOWN) stands for that group.
NewestLevel CHECK_WATCHED(const WatchedFields& F, const std::optional<NewestLevel>& KNOWN = std::nullopt);

// The divergence check of a step: F filled, in the order of FIELDS, with the
// newest and previous levels of every field the guard watches (WATCHED;
// each in its group: a perturbation field with all its columns, a modal
// field as doubles, real and imaginary parts), then the scan of their
// newest level (CHECK_WATCHED).  Planar and axisymmetric runs: the base
// velocity (u, v; w with WVEL_ACTIVE), the scalar with SCALAR_ACTIVE and,
// with PERT_ACTIVE, the perturbation velocity (both sets of parts with
// WVEL_ACTIVE) and the real perturbation scalar; 3D: u, v, w and s;
// SE/Fourier: the modal u, v, w and s.  The driver stops the run when the
// newest level is broken, once its progress line is out.
NewestLevel CHECK_STEP_FIELDS(WatchedFields& F, std::span<const SchemeField* const> FIELDS,
                              const std::optional<NewestLevel>& KNOWN = std::nullopt);

// Takes NSTEPS steps of KIND (none when NSTEPS < 1).  After each: one more
// history level (a frozen base keeps only its newest), the load followed,
// the functions' values checked, the step's divergence check (every watched
// field scanned); the progress
// line at most once per second of WALL_CLOCK, on the last step and at once
// when a check fails; STOPCRIT tested on every step while it is positive
// (at the progress lines otherwise); a divergence stops the program; one
// line per monitor point (WRITE_STEP_MONITOR_LINES, the same for every kind
// of run); a pending Ctrl-C ends the call.
void DRIVE_STEPS(int NSTEPS, bool FORWARD, StepKind& KIND);

// ---- measures of the guard -------------------------------------------------------------
// The kinetic energy of every perturbation field together: the integral of
// |u'|^2 + |v'|^2 + |w'|^2 (both parts where the fields have them) over the
// mesh (times 2 pi r in axisymmetric runs), by the element quadrature.
double PERTURBATION_ENERGY();
// The largest eigenvalue, in magnitude, of the strain rate of the newest
// base velocity over the mesh's nodes (planar and axisymmetric runs; with w
// where the run has it).  The energy of a perturbation about that base grows
// at most like exp(2 LARGEST_STRAIN_RATE() t) (Reynolds-Orr).
double LARGEST_STRAIN_RATE();

// The part of PERTURBATION_ENERGY (of the velocity) that the TOP_DEGREES
// highest Legendre degrees of each element carry, in either direction: the
// fields less their projection on the lower degrees (planar and
// axisymmetric runs).  A resolved field holds little there; growth that a
// time step beyond the advection limit feeds lives at the scale of the
// nodes and soon fills it.
constexpr int TOP_DEGREES = 2;
double PERTURBATION_TOP_DEGREE_ENERGY();

// The same of the perturbation scalars (both parts where the fields have
// them); 0 without them.
double PERTURBATION_SCALAR_ENERGY();
// The sum of the quadrature weights of those integrals: the energy of
// fields whose every value is at most m in magnitude is at most m^2 times it.
double QUADRATURE_WEIGHT_TOTAL();
// The largest |grad s| of the newest base scalar over the mesh's nodes
// (planar and axisymmetric runs).
double LARGEST_SCALAR_GRADIENT();

// The perturbation energy's bound.  Buoyancy b s' (BOUSS) feeds the
// perturbation velocity from the perturbation scalar, and the base scalar's
// gradient G feeds s' from u'; with E = E_u + c E_s (c = |b| / G, 1 when
// either is 0) the energy grows at most like exp(2 Lambda t) with
// Lambda = lambda + (|b| + c G) / (2 sqrt(c)), which is lambda + sqrt(|b| G)
// for that c.  Without a perturbation scalar E = E_u and Lambda = lambda.
// The reference is kept across STAB: STAB calls PERTURBATIONS_RESCALING
// before it rescales the fields and PERTURBATIONS_RESCALED after, and the
// start's energy is rescaled with them, so the bound goes on over all the
// steps since the fields were set (the growth a rescaling hides still
// counts).
void PERTURBATIONS_RESCALING();
void PERTURBATIONS_RESCALED();

// A result of the perturbation fields (STAB's multipliers, the vector an
// eigenvalue driver takes) comes only from sound fields: when the fields are
// those the steps left and their energy is past SOUND_FACTOR^2 times the
// start's times exp(2 lambda t), or not finite, or grown at the scale of
// the nodes (NODE_SCALE_GROWTH), the steps have diverged and the run stops
// as a divergence does, the message saying that no RESULT is written.
void STOP_UNLESS_PERTURBATIONS_SOUND(const std::string& RESULT);

// How far past exp(2 lambda t) the perturbation energy may grow before the
// run counts as diverged (room for the quadrature and the time scheme).
constexpr double ENERGY_GROWTH_MARGIN = 1e6;

// Growth at the scale of the nodes: fields whose energy has grown past
// NODE_SCALE_GROWTH times what they held when they were last set or
// rescaled, with more than NODE_SCALE_SHARE of it in the elements' highest
// degrees (PERTURBATION_TOP_DEGREE_ENERGY), have diverged however slowly
// the bound of the strain rate lets them grow: STOP_UNLESS_PERTURBATIONS_SOUND
// stops the run for them too.  A resolved mode keeps a share far below it
// (below 1e-2 in the examples, 1e-12 in a smooth one), numerical growth
// just beyond the advection limit 0.19 to 0.47 there; a field of noise
// holds more but decays.
constexpr double NODE_SCALE_GROWTH = 100.0;
constexpr double NODE_SCALE_SHARE = 0.05;

} // namespace ti_step
