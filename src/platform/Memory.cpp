#include "platform/Memory.h"

#include <malloc.h>

namespace zarvo::Memory {

void giveBackFree() { ::malloc_trim(0); }

}  // namespace zarvo::Memory
