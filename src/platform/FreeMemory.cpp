#include "platform/FreeMemory.h"

// Any header of the C library tells whether it is glibc.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace FreeMemory {

void giveBack()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace FreeMemory
