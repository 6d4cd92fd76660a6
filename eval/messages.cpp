// The equation error messages (see the header).
#include "eval/messages.h"

// Supplies the storage for the fixed texts used as equation errors. The extern declarations in the
// header give these const arrays external linkage; a new one defined here without such a
// declaration would stay private to this source and fail to link elsewhere. Each array takes its
// size from its literal, so a wording can change length without touching the header, but sizeof
// does not work on the unsized declarations there.
const char MSG_NOT_A_NAME[] = " not a name ";
const char MSG_BAD_PARAMETER_LIST[] = " bad parameter list ";
const char MSG_ERROR_IN_LIST[] = " error in list ";
const char MSG_CANNOT_DEFINE[] = " cannot define ";
const char MSG_MISSING_OPERAND[] = " missing operand ";
const char MSG_UNDEFINED[] = " undefined ";
const char MSG_MISSING_OPERATOR[] = " missing operator ";
const char MSG_NOT_A_FUNCTION[] = " not a function ";
const char MSG_TOO_MANY_ARGUMENTS[] = " too many arguments ";
const char MSG_MUST_BE_DIMENSIONLESS[] = " must be dimensionless ";
const char MSG_ERROR_IN_FUNCTION[] = " error in function ";
const char MSG_ILLEGAL_FACTOR[] = " illegal factor ";
const char MSG_TOO_COMPLEX[] = " expression too complex ";
const char MSG_TOO_DEEP[] = " functions nested too deeply ";
const char MSG_ARRAY_NEEDS_INDEX[] = " array needs an index ";
const char MSG_FUNCTION_NEEDS_ARGUMENT[] = " function needs an argument ";
const char MSG_SYNTAX[] = " syntax error ";
const char MSG_TOO_MANY_USES[] = " name used too often ";
const char MSG_MUST_BE_REAL[] = " must be real ";
const char MSG_NOT_AN_ARRAY[] = " not an array ";
const char MSG_OUT_OF_BOUNDS[] = " out of array bounds ";
// Static storage, so the text itself needs no allocation at the moment memory has run out.
const char MSG_NO_MEMORY[] = " Memory Allocation Error ";
const char MSG_INTERRUPTED[] = " calculation interrupted ";
const char MSG_ILLEGAL_CONTEXT[] = " illegal context ";
const char MSG_MALFORMED_RANGE[] = " malformed range ";
const char MSG_INCOMPATIBLE_UNITS[] = " incompatible units ";
const char MSG_RANGE_ERROR[] = " range error ";
const char MSG_NOT_RANGING[] = " not a ranging variable ";
const char MSG_LIST_OUT_OF_CONTEXT[] = " list out of context ";
const char MSG_INDETERMINATE[] = " indeterminate dimension ";
const char MSG_NONREAL_POWER[] = " dimension to nonreal power ";
const char MSG_PLOT_NOT_DEFINABLE[] = " a plot cannot be defined ";
const char MSG_PLOT_NOT_ALONE[] = " a plot must stand alone ";
// The longest text: 35 characters with both blanks, so a buffer meant to hold a copy of any
// message needs 36 bytes.
const char MSG_PLOT_TOO_MANY_SAMPLES[] = " too many samples: plot incomplete ";
