// The stiff method: backward differentiation formulas with Newton iteration
// and a matrix-free GMRES linear solver, from the CVODE solver. Each `step`
// lets the solver take exactly one internal step of its own choosing.
#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_spgmr.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "integrator.h"

namespace kinetra {
namespace {

// Owns the solver objects that initState creates; releaseSolver frees them and destroyState frees
// the state itself.
struct CvodeState {
  N_Vector solution = nullptr;
  void* memory = nullptr;
  SUNContext sundials = nullptr;
  SUNLinearSolver linearSolver = nullptr;
  std::int32_t n = 0;
  // Set when the solver could not be set up or refused a step; the step then
  // hands the driver a non-finite state, which fails the output step.
  bool failed = false;
  // Holds n NaN values, handed back in place of a solution while failed is set.
  std::vector<double> failedState;
};

CvodeState* S(MethodState s) { return static_cast<CvodeState*>(s); }

// Reports a failed solver call on standard error; true when it failed.
bool checkSolverResult(const void* address, const char* call) {
  // Overload for constructors: a null result counts as a failure.
  if (address != nullptr) return false;
  std::fprintf(stderr, "\nSUNDIALS_ERROR: %s() failed - returned NULL pointer\n\n", call);
  return true;
}

// Overload for status codes: only negative flags count as failures, so positive warnings pass.
bool checkSolverResult(int flag, const char* call) {
  if (flag >= 0) return false;
  std::fprintf(stderr, "\nSUNDIALS_ERROR: %s() failed with flag = %d\n\n", call, flag);
  return true;
}

// Forwards every solver evaluation to the model function stored in the StageContext. Since it
// always returns 0, the solver never sees a right-hand-side failure.
int rightHandSide(sunrealtype t, N_Vector y, N_Vector ydot, void* userData) {
  auto* c = static_cast<StageContext*>(userData);
  c->rightHandSide(c->modelDescriptor, N_VGetArrayPointer(y), N_VGetArrayPointer(ydot), c->inputs,
                   t, c->integrationStep, c->flags);
  return 0;
}

// The context is freed last because the other objects were made inside it. Every pointer ends up
// null, so initState can release the solver again before destroyState does.
void releaseSolver(CvodeState* st) {
  if (st->memory != nullptr) CVodeFree(&st->memory);
  if (st->linearSolver != nullptr) SUNLinSolFree(st->linearSolver);
  st->linearSolver = nullptr;
  if (st->solution != nullptr) N_VDestroy_Serial(st->solution);
  st->solution = nullptr;
  if (st->sundials != nullptr) SUNContext_Free(&st->sundials);
  st->sundials = nullptr;
}

MethodState createState() { return new CvodeState; }

void destroyState(MethodState s) {
  releaseSolver(S(s));
  delete S(s);
}

std::int32_t initState(const StepParameters* parameters, double t0, std::int32_t n,
                       const VectorRing* stateRing, MethodState s, double hInt,
                       double outputStep) {
  CvodeState* st = S(s);
  releaseSolver(st);
  st->n = n > 0 ? n : 0;
  // The state counts as failed until every setup call has succeeded, so an early return leaves
  // steps handing back NaN values.
  st->failed = true;
  st->failedState.assign(static_cast<std::size_t>(st->n),
                         std::numeric_limits<double>::quiet_NaN());
  // With no states the result is 0 but failed stays set.
  if (st->n == 0) return 0;  // the driver never steps a model without states
  if (SUNContext_Create(nullptr, &st->sundials) != 0) {
    st->sundials = nullptr;
    return 1;
  }
  st->solution = N_VNew_Serial(st->n, st->sundials);
  if (checkSolverResult(st->solution, "N_VNew_Serial")) return 1;
  N_Vector initial = N_VNew_Serial(st->n, st->sundials);
  if (checkSolverResult(initial, "N_VNew_Serial")) return 1;
  std::memcpy(N_VGetArrayPointer(initial), stateRing->age(0),
              sizeof(double) * static_cast<std::size_t>(st->n));
  // Without parameters both tolerances are 0.
  const double relative = parameters != nullptr ? parameters->relativeTolerance : 0.0;
  const double absolute = parameters != nullptr ? parameters->absoluteTolerance : 0.0;
  bool bad = false;
  st->memory = CVodeCreate(CV_BDF, st->sundials);
  bad = checkSolverResult(st->memory, "CVodeCreate");
  if (!bad) bad = checkSolverResult(CVodeInit(st->memory, rightHandSide, t0, initial), "CVodeInit");
  if (!bad) bad = checkSolverResult(CVodeSStolerances(st->memory, relative, absolute),
                                    "CVodeSStolerances");
  // The smallest step is a thousandth of the integration step (hInt 0.01 gives 1e-5), the largest
  // is one output step, and the first try is hInt.
  if (!bad) bad = checkSolverResult(CVodeSetMinStep(st->memory, 0.001 * hInt), "CVodeSetMinStep");
  if (!bad) bad = checkSolverResult(CVodeSetMaxStep(st->memory, outputStep), "CVodeSetMaxStep");
  if (!bad) bad = checkSolverResult(CVodeSetInitStep(st->memory, hInt), "CVodeSetInitStep");
  if (!bad) {
    // A GMRES solver with no preconditioner; a Krylov dimension of 0 leaves the size to the
    // library's default.
    st->linearSolver = SUNLinSol_SPGMR(initial, SUN_PREC_NONE, 0, st->sundials);
    bad = st->linearSolver == nullptr
              ? checkSolverResult(-1, "CVSpgmr")
              : checkSolverResult(CVodeSetLinearSolver(st->memory, st->linearSolver, nullptr),
                                  "CVSpgmr");
  }
  if (!bad) bad = checkSolverResult(SUNLinSol_SPGMRSetGSType(st->linearSolver, SUN_CLASSICAL_GS),
                                    "CVSpilsSetGSType");
  if (!bad) bad = checkSolverResult(CVodeSetEpsLin(st->memory, 0.0), "CVSpilsSetEpsLin");
  // Each call that used initial has already taken its values, so the temporary vector is freed on
  // success and on failure alike.
  N_VDestroy_Serial(initial);
  st->failed = bad;
  return bad ? 1 : 0;
}

std::int32_t setContext(MethodState s, StageContext* context) {
  CvodeState* st = S(s);
  // Without solver memory there is nothing to attach the context to, so the call fails.
  if (st->memory == nullptr) return 1;
  if (checkSolverResult(CVodeSetUserData(st->memory, context), "CVodeSetUserData")) {
    st->failed = true;
    return 1;
  }
  return 0;
}

double* cvodeStep(double t, double outputTime, MethodState s, double* reachedTime,
                  double* cell) {
  CvodeState* st = S(s);
  // Once failed, every call returns the NaN state without calling the solver and leaves
  // reachedTime and cell untouched.
  if (st->failed) return st->failedState.data();
  sunrealtype reached = t;
  int flag = CVode(st->memory, outputTime, st->solution, &reached, CV_ONE_STEP);
  if (flag < 0) {
    // The solver gave up; repeating the call would only repeat the failure.
    st->failed = true;
    return st->failedState.data();
  }
  *reachedTime = reached;
  *cell = reached - t;
  // A step that does not advance time prints a dot on standard output.
  if (*cell == 0.0) {
    std::fputs(".", stdout);
    std::fflush(stdout);
  }
  // Points into the solver's own solution vector, which the next step overwrites.
  return N_VGetArrayPointer(st->solution);
}

}  // namespace

const IntegratorDescriptor kCvodeMethod = {
    "CVODE_stiff", 2, 1, 2, 2, 2, 0, 2, 2, createState, destroyState, initState, setContext,
    cvodeStep};

}  // namespace kinetra
