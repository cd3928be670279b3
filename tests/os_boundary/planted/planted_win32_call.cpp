// A source that asks which system it runs on and loads a library itself.
#if defined(_WIN32)
#include <windows.h>
void* LoadSocketLibrary() { return LoadLibraryA("ws2_32.dll"); }
#endif
