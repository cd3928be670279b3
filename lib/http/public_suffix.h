// Whether a domain is a public suffix (com, co.uk, github.io...), under
// which anyone may register names: a cookie must not be scoped to one.
// Private to the library.
#pragma once

#include <string>

namespace pxnet {

// Domain lower case, without a leading dot. With libpsl its built-in list
// decides (a name unknown to the list counts as a suffix when it is a
// single label). A build without libpsl (Windows) knows no list: there a
// single label is a suffix and any longer name is not.
bool IsPublicSuffix(const std::string& Domain);

}  // namespace pxnet
