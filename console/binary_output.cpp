#include "console/binary_output.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace console::platform {

#ifdef _WIN32

bool SetBinaryMode(std::FILE* stream) { return _setmode(_fileno(stream), _O_BINARY) != -1; }

#else

bool SetBinaryMode(std::FILE*) { return true; }

#endif

}  // namespace console::platform
