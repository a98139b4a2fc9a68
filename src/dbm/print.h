// Debugging printers of the zone library: bounds, raw bounds, constraints,
// matrices, two matrices with their differences in colour, and federations.
// Each stream printer but printConstraint, dbm_print_zone and dbm_print_fed has a FILE twin.
#pragma once

#include <cstdio>
#include <ostream>

#include "dbm/fed.h"

/// Sets the text written at the start of every matrix row (null: none); the
/// text is copied.
void dbm_set_print_prefix(const char* prefix);
/// Selects the second federation layout when style is not null.
void dbm_set_print_style(const void* style);

/// A plain bound: "INF", "-INF", "illegal" outside [-0x3fffffff, 0x3fffffff], else the number.
std::ostream& dbm_print_bound(std::ostream& out, int32_t value);
void dbm_print_bound(FILE* file, int32_t value);
/// "[", the bounds separated by " ", "]".
std::ostream& dbm_print_bounds(std::ostream& out, const int32_t* values, size_t n);
void dbm_print_bounds(FILE* file, const int32_t* values, size_t n);
/// "<=" or "<", then the bound: <=3, <INF.
std::ostream& dbm_print_raw(std::ostream& out, raw_t raw);
void dbm_print_raw(FILE* file, raw_t raw);
/// "[", the raw bounds separated by " ", "]".
std::ostream& dbm_print_raws(std::ostream& out, const raw_t* raws, size_t n);
void dbm_print_raws(FILE* file, const raw_t* raws, size_t n);
/// Each constraint as "(i)-(j)<raw>", separated by " ".
std::ostream& dbm_print_constraints(std::ostream& out, const constraint_t* constraints, size_t n);
void dbm_print_constraints(FILE* file, const constraint_t* constraints, size_t n);
/// A clock constraint in the library's notation: x1-x2<=5.
std::ostream& printConstraint(std::ostream& out, const constraint_t& c);
/// Each row: the prefix, every entry as a raw bound followed by a tab, then "\\\n". Null: nothing.
std::ostream& dbm_print_matrix(std::ostream& out, const raw_t* d, cindex_t n);
void dbm_print_matrix(FILE* file, const raw_t* d, cindex_t n);
/// "{\n", the matrices of the nodes separated by "\n", "}\n".
std::ostream& dbm_print_matrix_list(std::ostream& out, const dbm::fdbm_t* list, cindex_t n);
void dbm_print_matrix_list(FILE* file, const dbm::fdbm_t* list, cindex_t n);
/// The matrix of a non-empty zone; nothing for an empty one.
std::ostream& dbm_print_zone(std::ostream& out, const dbm::dbm_t& z);
/// The rows of a against b and of b against a, differing entries in bold red.
std::ostream& dbm_print_diff(std::ostream& out, const raw_t* a, const raw_t* b, cindex_t n);
void dbm_print_diff(FILE* file, const raw_t* a, const raw_t* b, cindex_t n);
/// m against its closure (a warning first when the closure finds it empty).
std::ostream& dbm_print_with_closure(std::ostream& out, const raw_t* m, cindex_t n);
void dbm_print_with_closure(FILE* file, const raw_t* m, cindex_t n);
/// The zones of a federation in list order, in the layout the style selects.
std::ostream& dbm_print_fed(std::ostream& out, const dbm::fed_t& f);
