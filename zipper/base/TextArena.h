#pragma once
// Many short texts that live as long as their owner: a million entry names cost their bytes,
// not a heap block each.
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace pkzip {

class TextArena {
public:
    TextArena() = default;
    TextArena(TextArena&&) noexcept = default;
    TextArena& operator=(TextArena&&) noexcept = default;
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;

    // A copy of `s` followed by a NUL, at an address that stays put.
    std::string_view add(std::string_view s);
    // The same for the texts joined.
    std::string_view add(std::string_view a, std::string_view b);

private:
    char* room(size_t n);
    static constexpr size_t kBlock = 256u << 10;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    size_t left_ = 0;
};

}  // namespace pkzip
