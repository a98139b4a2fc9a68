#include "model/errors.h"

#include <boost/format.hpp>

Bug::Bug(const boost::format& message) : std::logic_error(message.str()) {}
