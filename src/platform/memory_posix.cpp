#include "platform/memory.hpp"

#include <malloc.h>

namespace zorvelin::platform {

// Called at start, before any other thread runs.
void ReturnLargeFreedBlocks() {
    // Setting either bound also stops the library from raising both after each large free.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);  // NOLINT(concurrency-mt-unsafe)
    mallopt(M_TRIM_THRESHOLD, 4 << 20);  // NOLINT(concurrency-mt-unsafe)
}

// 0.1 to 2 ms with 100,000 rides.
void ReturnFreedMemory() {
    malloc_trim(0);
}

}  // namespace zorvelin::platform
