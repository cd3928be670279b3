// IP literal tests.
#pragma once

#include <string>

namespace pxnet {

bool IsIP(const std::string& Value);
bool IsIP6(const std::string& Value);

}  // namespace pxnet
