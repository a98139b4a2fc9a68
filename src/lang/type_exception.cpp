/*
 * Renders the format here, so the header needs only Boost's forward declarations.
 */
#include "lang/type_exception.h"

#include <boost/format.hpp>

namespace ORVA {

TypeException::TypeException(const boost::format& message) : std::runtime_error(message.str()) {}

} // namespace ORVA
