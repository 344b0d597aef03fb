// The one growable array of the library, over the allocator seam. Every
// table that grows one element at a time (the object table, the page list,
// the arena's block list, keyword positions, walk stacks, the output's
// reference list) is one of these, so that they all follow one rule when
// memory runs out: the array keeps its storage, its count and its
// capacity, the append is dropped and the caller is told by false.
//
// It is a plain record (no constructor, no destructor) so that it can sit
// in the document and in other records that are cleared with memset and
// copied by value; whoever holds one calls release(), or frees the whole
// record that holds it (doc_free). Nothing here throws.
#ifndef QUARLEN_BASE_GROWABLE_H
#define QUARLEN_BASE_GROWABLE_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "base/base.h"

namespace quarlen {

// How a growth asks for memory. A counted failure means the append that is
// dropped loses part of the document, and the call that saw it fails with
// "out of memory" (mem_failures). A spare failure changes no result: the
// caller has another way to the same outcome (a plain search instead of a
// list of positions, a string walked again instead of remembered).
enum class growth { counted, spare };

// An array of T (moved by realloc, so T must be trivially copyable) with a
// count of type N. An empty array grows to `First` elements, a full one to
// twice its capacity; a capacity that would pass what N can count is
// refused like a failed allocation.
template <class T, class N, N First, growth How = growth::counted>
struct growable {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved by realloc");
    static_assert(std::is_signed_v<N> && First > 0, "a positive first capacity");

    T *items;
    N count;
    N capacity;

    // Room for `need` elements in all. False, with the array as it was,
    // when it cannot have them.
    bool reserve(N need)
    {
        if (need <= capacity)
            return true;
        N cap = capacity > 0 ? capacity : First;
        while (cap < need) {
            if (cap > std::numeric_limits<N>::max() / 2)
                return false;
            cap *= 2;
        }
        if ((size_t)cap > SIZE_MAX / sizeof(T))
            return false;
        size_t bytes = sizeof(T) * (size_t)cap;
        void *p = How == growth::spare ? mem_realloc_spare(items, bytes) : mem_realloc(items, bytes);
        if (!p)
            return false;
        items = (T *)p;
        capacity = cap;
        return true;
    }

    // Appends v; false, with the array unchanged, when it cannot grow. v
    // must not be one of the array's own elements, which a growth moves.
    bool push(const T &v)
    {
        if (count == capacity && !reserve(count + 1))
            return false;
        items[count++] = v;
        return true;
    }

    // Takes over a block of cap elements from mem_malloc or its kin (a block
    // of another kind, such as one in huge pages) as the storage of an empty
    // array; it grows and is released like any other.
    void adopt(T *block, N cap)
    {
        items = block;
        capacity = cap;
        count = 0;
    }

    // Gives the unused room back. The array stays as it is when the
    // allocator will not move it: keeping the room changes nothing.
    void shrink()
    {
        if (count == 0) {
            release();
            return;
        }
        if (count == capacity)
            return;
        void *p = mem_realloc_spare(items, sizeof(T) * (size_t)count);
        if (!p)
            return;
        items = (T *)p;
        capacity = count;
    }

    // Frees the storage; the array is empty again and may grow anew.
    void release()
    {
        mem_free(items);
        items = nullptr;
        count = 0;
        capacity = 0;
    }

    T *begin() const { return items; }
    T *end() const { return items + count; }
};

} // namespace quarlen

#endif
