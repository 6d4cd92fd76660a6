// The messages of the equation errors the evaluator, the units, ranges and
// arrays and the plot kind hang on equations, each defined once. Each has a
// blank at both ends: an annotation shows it as it stands.
#pragma once

extern const char MSG_NOT_A_NAME[];
extern const char MSG_BAD_PARAMETER_LIST[];
extern const char MSG_ERROR_IN_LIST[];
extern const char MSG_CANNOT_DEFINE[];
extern const char MSG_MISSING_OPERAND[];
extern const char MSG_UNDEFINED[];
extern const char MSG_MISSING_OPERATOR[];
extern const char MSG_NOT_A_FUNCTION[];
extern const char MSG_TOO_MANY_ARGUMENTS[];
extern const char MSG_MUST_BE_DIMENSIONLESS[];
extern const char MSG_ERROR_IN_FUNCTION[];
extern const char MSG_ILLEGAL_FACTOR[];
extern const char MSG_TOO_COMPLEX[];             // value stack exhausted
extern const char MSG_TOO_DEEP[];                // too many nested function calls
extern const char MSG_ARRAY_NEEDS_INDEX[];       // an array used where a number is needed
extern const char MSG_FUNCTION_NEEDS_ARGUMENT[]; // a function name used as a number
extern const char MSG_SYNTAX[];                  // an unmatched "(", juxtaposition, a nested "="
extern const char MSG_TOO_MANY_USES[];           // a definition held by 65,535 names already
extern const char MSG_MUST_BE_REAL[];
extern const char MSG_NOT_AN_ARRAY[];
extern const char MSG_OUT_OF_BOUNDS[];
extern const char MSG_NO_MEMORY[]; // an array or value could not be bought
extern const char MSG_INTERRUPTED[];
extern const char MSG_ILLEGAL_CONTEXT[];
extern const char MSG_MALFORMED_RANGE[];
extern const char MSG_INCOMPATIBLE_UNITS[];
extern const char MSG_RANGE_ERROR[];
extern const char MSG_NOT_RANGING[];
extern const char MSG_LIST_OUT_OF_CONTEXT[];
extern const char MSG_INDETERMINATE[];
extern const char MSG_NONREAL_POWER[];
extern const char MSG_PLOT_NOT_DEFINABLE[];
extern const char MSG_PLOT_NOT_ALONE[];
extern const char MSG_PLOT_TOO_MANY_SAMPLES[]; // more than one block of samples holds
