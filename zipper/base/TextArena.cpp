/*
 * Hands out pieces of large blocks by moving a pointer forward; pieces are not freed singly, only
 * with the blocks.
 */
#include "base/TextArena.h"

#include <cstring>

namespace pkzip {

char* TextArena::room(size_t n)
{
    if (n > left_) {
        // A long text gets a block of its own; the current one stays in use.
        if (n > kBlock / 4) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(n));
            return blocks_.back().get();
        }
        // At most 65,536 bytes are asked for here, so fewer than that stay unused in the old
        // block.
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
        next_ = blocks_.back().get();
        left_ = kBlock;
    }
    char* at = next_;
    next_ += n;
    left_ -= n;
    return at;
}

std::string_view TextArena::add(std::string_view s) { return add(s, {}); }

std::string_view TextArena::add(std::string_view a, std::string_view b)
{
    const size_t n = a.size() + b.size();
    char* at = room(n + 1);
    // An empty view may hold a null pointer, which memcpy must not be given.
    if (!a.empty())
        std::memcpy(at, a.data(), a.size());
    if (!b.empty())
        std::memcpy(at + a.size(), b.data(), b.size());
    at[n] = '\0';
    return {at, n};
}

}  // namespace pkzip
