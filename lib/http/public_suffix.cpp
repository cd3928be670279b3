// The public-suffix test, from libpsl's built-in list where the build has
// libpsl.
#include "public_suffix.h"

#if defined(PXNET_HAVE_LIBPSL)
#include <libpsl.h>
#endif

namespace pxnet {

#if defined(PXNET_HAVE_LIBPSL)

// The built-in list is compiled into libpsl: nothing is read or fetched.
bool IsPublicSuffix(const std::string& Domain) {
  const psl_ctx_t* List = psl_builtin();
  if (List == nullptr) return Domain.find('.') == std::string::npos;
  return psl_is_public_suffix2(List, Domain.c_str(), PSL_TYPE_ANY) != 0;
}

#else

bool IsPublicSuffix(const std::string& Domain) { return Domain.find('.') == std::string::npos; }

#endif

}  // namespace pxnet
