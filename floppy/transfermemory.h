// Where the transfer blocks of cfd_allocbuffer come from on this platform:
// memory placed so that the 64 KB boundary test passes (transfermemory.cpp
// on Linux, transfermemory_windows.cpp on Windows).
#pragma once

#include <cstddef>

// A block of size bytes (size 0 gives a block too), or null.
void* transferAllocate(std::size_t size);
// Releases a block from transferAllocate.
void transferRelease(void* block);
