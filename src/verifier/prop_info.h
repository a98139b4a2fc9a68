// PropInfo: the record of one parsed query (source line, position in the
// query list, property kind, expression and state-set query), as the property
// builder produces it and a job copies it.
#pragma once

#include <cstdint>

#include "base/object.h"
#include "lang/expression.h"
#include "verifier/ssql_job.h"

/// Property kinds, by the query's top operator.
enum PropertyKind : int32_t {
    PROPERTY_AG = 0,        // A[]
    PROPERTY_EF = 1,        // E<>
    PROPERTY_EG = 2,        // E[]
    PROPERTY_AF = 3,        // A<>
    PROPERTY_LEADSTO = 4,   // -->
    PROPERTY_AG_R = 5,      // A[]*
    PROPERTY_EF_R = 6,      // E<>*
    PROPERTY_SUP = 28,      // sup:
    PROPERTY_UNSET = -1,    // a record whose operator was refused
};

/// One query. The state-set query is shared with the jobs made from the record.
struct PropInfo {
    int32_t line = 0;
    int32_t index = 0;
    int32_t kind = PROPERTY_UNSET;
    ORVA::expression_t expression;
    base::Pointer<SSQLJob> query;  // null when the query has none
};
