/*
 * Writes bounds, constraints, matrices and federations as text for debugging. Output funnels down
 * from federation to zone to matrix to raw bound, and dbm_print_bound finally writes the number.
 * The FILE overloads wrap their stream namesakes in a lambda given to io::printToFile, so a layout
 * is defined once. The row prefix and the federation style are process-wide settings that stay in
 * force until set again.
 */
#include "dbm/print.h"

#include <string>
#include <vector>

#include "base/file_stream_buffer.h"
#include "base/print.h"
#include "dbm/closure.h"
#include "dbm/scratch.h"

namespace {

// The prefix text, owned here so that callers may pass a temporary buffer.
std::string& printPrefix()
{
    // Constructed on the first call, so a printer run during static initialisation of another
    // source file still finds a valid string.
    static std::string prefix;
    return prefix;
}
bool printStyle = false;

inline size_t cells(cindex_t n) { return static_cast<size_t>(n) * n; }

} // namespace

// A std::string cannot be assigned from a null pointer, hence the switch to an empty text.
void dbm_set_print_prefix(const char* prefix) { printPrefix() = prefix != nullptr ? prefix : ""; }

// Just the null test is kept; the pointer is neither stored nor read through.
void dbm_set_print_style(const void* style) { printStyle = style != nullptr; }

std::ostream& dbm_print_bound(std::ostream& out, int32_t value)
{
    if (value == DBM_BOUND_INFINITY) return out << "INF";
    if (value == DBM_BOUND_MINUS_INFINITY) return out << "-INF";
    if (value < DBM_BOUND_MINUS_INFINITY || value > DBM_BOUND_INFINITY) return out << "illegal";
    // In hex or octal a negative bound appears as its 32-bit pattern: -1 in hex is ffffffff.
    if (out.flags() & (std::ios_base::hex | std::ios_base::oct)) return out << static_cast<uint32_t>(value);
    return out << value;
}

void dbm_print_bound(FILE* file, int32_t value)
{
    io::printToFile(file, [value](std::ostream& out) { dbm_print_bound(out, value); });
}

std::ostream& dbm_print_bounds(std::ostream& out, const int32_t* values, size_t n)
{
    out << "[";
    for (size_t k = 0; k < n; ++k) {
        if (k > 0) out << " ";
        dbm_print_bound(out, values[k]);
    }
    return out << "]";
}

void dbm_print_bounds(FILE* file, const int32_t* values, size_t n)
{
    io::printToFile(file, [=](std::ostream& out) { dbm_print_bounds(out, values, n); });
}

std::ostream& dbm_print_raw(std::ostream& out, raw_t raw)
{
    // The low bit of a raw bound is its non-strict flag and the rest its value, so raw 7 prints as
    // <=3 and raw 6 as <3.
    out << (dbm_raw_is_strict(raw) ? "<" : "<=");
    return dbm_print_bound(out, dbm_raw_bound(raw));
}

void dbm_print_raw(FILE* file, raw_t raw)
{
    io::printToFile(file, [raw](std::ostream& out) { dbm_print_raw(out, raw); });
}

std::ostream& dbm_print_raws(std::ostream& out, const raw_t* raws, size_t n)
{
    out << "[";
    for (size_t k = 0; k < n; ++k) {
        if (k > 0) out << " ";
        dbm_print_raw(out, raws[k]);
    }
    return out << "]";
}

void dbm_print_raws(FILE* file, const raw_t* raws, size_t n)
{
    io::printToFile(file, [=](std::ostream& out) { dbm_print_raws(out, raws, n); });
}

std::ostream& dbm_print_constraints(std::ostream& out, const constraint_t* constraints, size_t n)
{
    // The pair i = 1, j = 2 with raw 11 prints as (1)-(2)<=5; an empty array prints nothing.
    for (size_t k = 0; k < n; ++k) {
        if (k > 0) out << " ";
        out << "(" << constraints[k].i << ")-(" << constraints[k].j << ")";
        dbm_print_raw(out, constraints[k].value);
    }
    return out;
}

void dbm_print_constraints(FILE* file, const constraint_t* constraints, size_t n)
{
    io::printToFile(file, [=](std::ostream& out) { dbm_print_constraints(out, constraints, n); });
}

std::ostream& printConstraint(std::ostream& out, const constraint_t& c)
{
    out << "x" << c.i << "-" << "x" << c.j;
    return dbm_print_raw(out, c.value);
}

std::ostream& dbm_print_matrix(std::ostream& out, const raw_t* d, cindex_t n)
{
    if (d == nullptr) return out;
    for (cindex_t i = 0; i < n; ++i) {
        out << printPrefix();
        for (cindex_t j = 0; j < n; ++j) {
            // Row i, column j bounds x_i - x_j, so column 0 shows upper bounds and row 0 the
            // negated lower bounds.
            dbm_print_raw(out, d[i * n + j]);
            out << "\t";
        }
        out << "\\\n";
    }
    return out;
}

void dbm_print_matrix(FILE* file, const raw_t* d, cindex_t n)
{
    io::printToFile(file, [=](std::ostream& out) { dbm_print_matrix(out, d, n); });
}

std::ostream& dbm_print_matrix_list(std::ostream& out, const dbm::fdbm_t* list, cindex_t n)
{
    out << "{\n";
    for (const dbm::fdbm_t* p = list; p != nullptr; p = p->next) {
        // A matrix already ends its last row with a newline, so this one leaves a blank line
        // between two matrices. An empty zone adds no rows but keeps its separator. The rows are
        // cut by the n passed in, which must be the dimension of the listed zones.
        if (p != list) out << "\n";
        if (!p->zone.isEmpty()) dbm_print_matrix(out, p->zone.getMatrix(), n);
    }
    return out << "}\n";
}

void dbm_print_matrix_list(FILE* file, const dbm::fdbm_t* list, cindex_t n)
{
    io::printToFile(file, [=](std::ostream& out) { dbm_print_matrix_list(out, list, n); });
}

std::ostream& dbm_print_zone(std::ostream& out, const dbm::dbm_t& z)
{
    if (z.isEmpty()) return out;
    return dbm_print_matrix(out, z.getMatrix(), z.getDimension());
}

namespace {

// Prints the values of a alone; b just decides the colour. The caller therefore runs it twice with
// the arguments swapped to show both sides of a difference.
void diffRows(std::ostream& out, const raw_t* a, const raw_t* b, cindex_t n)
{
    for (cindex_t i = 0; i < n; ++i) {
        for (cindex_t j = 0; j < n; ++j) {
            if (j > 0) out << "\t";
            size_t k = static_cast<size_t>(i) * n + j;
            if (a[k] != b[k]) {
                out << base::COLOUR_BOLD_RED;
                dbm_print_raw(out, a[k]);
                out << base::COLOUR_NORMAL;
            } else {
                dbm_print_raw(out, a[k]);
            }
        }
        out << "\n";
    }
}

} // namespace

std::ostream& dbm_print_diff(std::ostream& out, const raw_t* a, const raw_t* b, cindex_t n)
{
    out << "DBM diff " << n << "x" << n << ":\n";
    // With no rows, neither matrix pointer is read.
    if (n == 0) return out << "\n";
    diffRows(out, a, b, n);
    out << "\n";
    diffRows(out, b, a, n);
    return out;
}

void dbm_print_diff(FILE* file, const raw_t* a, const raw_t* b, cindex_t n)
{
    io::printToFile(file, [=](std::ostream& out) { dbm_print_diff(out, a, b, n); });
}

std::ostream& dbm_print_with_closure(std::ostream& out, const raw_t* m, cindex_t n)
{
    // The closure works in place, so it runs on a copy and m stays as the caller left it for the
    // comparison.
    dbm::ScratchArray<raw_t, 256> closed(cells(n));
    for (size_t k = 0; k < cells(n); ++k) closed[k] = m[k];
    dbm_close_all(closed.get(), n);
    // Tested after the closure, because contradictory bounds such as x1-x0<=2 and x0-x1<=-3 reach
    // the diagonal only once they have been added up.
    if (dbm_is_empty_by_diagonal(closed.get(), n)) {
        out << base::COLOUR_BOLD_RED << "Warning: empty DBM!" << base::COLOUR_NORMAL << " ";
    }
    // Red marks what the closure tightened: given x1-x2<=2, x2-x0<=3 and x1-x0<=9, the first block
    // shows <=9 in red and the second <=5.
    return dbm_print_diff(out, m, closed.get(), n);
}

void dbm_print_with_closure(FILE* file, const raw_t* m, cindex_t n)
{
    io::printToFile(file, [=](std::ostream& out) { dbm_print_with_closure(out, m, n); });
}

std::ostream& dbm_print_fed(std::ostream& out, const dbm::fed_t& f)
{
    uint32_t a = f.size();
    cindex_t d = f.getDimension();
    bool styled = printStyle;
    // An empty federation stays on one line without the prefix: "0 DBM 3x3{}", or "Fed(3) {}" when
    // styled.
    if (a == 0) {
        if (styled) return out << "Fed(" << d << ") {}";
        return out << "0" << " DBM " << d << "x" << d << "{}";
    }
    if (styled) {
        out << "Fed(" << d << ") {";
        // The bracket and the matrix heading appear for two or more zones; a single styled zone
        // starts its rows right after the brace.
        if (a > 1) out << "[\n" << printPrefix() << " matrix\\\n";
    } else {
        out << a << (a < 2 ? " DBM " : " DBMs ") << d << "x" << d << " {\n";
    }
    // Dimension 1 has the single possible entry <=0, so it is written directly without visiting
    // the zones.
    if (d == 1) {
        dbm_print_raw(out, DBM_LE_ZERO);
        if (styled) return out << " }";
        out << "\n";
    } else {
        bool first = true;
        for (const dbm::dbm_t& z : f) {
            // The separator goes before each zone but the first, which leaves none after the last;
            // its prefix lines it up with the rows.
            if (!first) out << printPrefix() << (styled ? ",matrix\\\n" : ",\n");
            first = false;
            dbm_print_zone(out, z);
        }
    }
    return out << printPrefix() << (styled && a > 1 ? "]}" : "}");
}
