// A source that calls the system directly, as the check must refuse.
#include <fcntl.h>

int MakeNonBlocking(int Handle) { return fcntl(Handle, F_SETFL, O_NONBLOCK); }
