// The exception of the model language's builders, readers and model: thrown for
// a model error that an operation cannot record and carry on from; readers
// catch it and record its text as an error of the model.
#pragma once

#include <stdexcept>
#include <string>

#include <boost/format/format_fwd.hpp>

namespace ORVA {

/// A model error; what() is the message (usually a "$"-key, possibly filled).
class TypeException : public std::runtime_error {
public:
    /// Carries the message unchanged.
    explicit TypeException(const std::string& message) : std::runtime_error(message) {}
    /// Carries the formatted text of the format.
    explicit TypeException(const boost::format& message);
};

} // namespace ORVA
