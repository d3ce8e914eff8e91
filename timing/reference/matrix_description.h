// A graph's matrix as data for the Python side (graphinv_reference
// --describe): the one model of the input there is, made by the program's
// own stages.
#ifndef GRAPHINV_TIMING_REFERENCE_MATRIX_DESCRIPTION_H_
#define GRAPHINV_TIMING_REFERENCE_MATRIX_DESCRIPTION_H_

#include <string>

#include <ginac/ginac.h>

#include "symbolic/stage_pipeline.h"

namespace graphinv_timing {

// `bytes` as a JSON string: '"' and '\' escaped, and every byte below 0x20,
// 0x7f and every byte from 0x80 up as \u00XX, one escape per byte, so that
// the decoded string's characters are the bytes read as Latin-1.
std::string json_string(const std::string& bytes);

// One line of JSON describing `matrix`, built from the indexed `graph`:
// {"n", "edges" (the non-zero off-diagonal elements, each its own symbol),
// "rows" (each element as GiNaC prints it), "symbols" (the edge symbols'
// names row by row), "creation_order" (the same names in the order the
// stages created those symbols)}, names escaped as json_string does.
std::string describe_matrix(const graphinv::stage_data& graph, const GiNaC::matrix& matrix);

}  // namespace graphinv_timing

#endif  // GRAPHINV_TIMING_REFERENCE_MATRIX_DESCRIPTION_H_
