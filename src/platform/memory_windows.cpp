#include "platform/memory.hpp"

namespace zorvelin::platform {

// The process heap hands blocks this large to the system's virtual memory directly and
// releases them when freed.
void ReturnLargeFreedBlocks() {}

void ReturnFreedMemory() {}

}  // namespace zorvelin::platform
