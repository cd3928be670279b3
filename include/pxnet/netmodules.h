// Start-up of the network modules.
#pragma once

#include "pxnet/export.h"

namespace pxnet {

// Start-up and shut-down of the network modules, in their fixed order:
// the socket API binding, then the blocking-socket module (which loads
// the socket library named by DLLStackName and raises ESocketError when it
// cannot), then the TLS module. Shut-down runs in reverse at process exit.
// It runs once per process, on the first socket construction at the
// latest; a program calls it first thing to fail early.
PXNET_API void EnsureNetModules();

}  // namespace pxnet
