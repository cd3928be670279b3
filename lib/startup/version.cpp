// The library's version, from the number the build was configured with.
#include "pxnet/version.h"

namespace pxnet {

const char* Version() { return PXNET_VERSION_STRING; }

}  // namespace pxnet
