// Large arrays: memory the system may back with large pages, which a first touch fills far
// faster than pages of 4 KB. Only the speed changes, never what the memory holds.
#pragma once

#include <cstddef>
#include <vector>

namespace engine {

// Asks the system to back the whole large pages within [Data, Data + Bytes) with large pages
// when they are first touched; nothing where it has none or for fewer than a few megabytes.
void AdviseLargePages(void* Data, size_t Bytes);

// V.reserve(Count), its room beyond V.size() advised as above before anything is written there.
template <class T> void ReserveLarge(std::vector<T>& V, size_t Count) {
    V.reserve(Count);
    AdviseLargePages(V.data() + V.size(), (V.capacity() - V.size()) * sizeof(T));
}

} // namespace engine
