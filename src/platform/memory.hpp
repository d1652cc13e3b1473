#pragma once
// How the process gives memory back to the system.

namespace zorvelin::platform {

// Large blocks (a state file read whole, the first full encoding of it) go straight back to
// the system when freed, and free memory at the top of a heap beyond a few megabytes is
// returned, rather than kept for later as the C library does by default once it has seen
// blocks that large: the program idles for days after such a start. Windows' heap does so
// by itself. At start, before any other thread.
void ReturnLargeFreedBlocks();

// Gives the system back the free memory in the middle of the heaps too, which it otherwise
// keeps: called after work that gathered and dropped something per ride.
void ReturnFreedMemory();

}  // namespace zorvelin::platform
