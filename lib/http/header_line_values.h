// The values of the header lines of one name, as a reply's reader asks
// for them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pxnet {

// The values of Lines[From...] named Name (letter case and blanks around
// the name ignored), each trimmed, in order.
std::vector<std::string> HeaderLineValues(const std::vector<std::string>& Lines, size_t From,
                                          std::string_view Name);

}  // namespace pxnet
