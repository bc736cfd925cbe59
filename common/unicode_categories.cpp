#include "common/unicode_categories.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace quillmora::unicode {
namespace {

struct CategoryRange {
    char32_t first;
    char32_t last;
    Category category;
};

constexpr CategoryRange kRanges[] = {
#include "common/unicode_categories.inc"
};

constexpr bool sortedWithoutOverlap() {
    for (std::size_t i = 0; i < std::size(kRanges); ++i) {
        if (kRanges[i].first > kRanges[i].last) return false;
        if (i > 0 && kRanges[i - 1].last >= kRanges[i].first) return false;
    }
    return true;
}
static_assert(sortedWithoutOverlap(), "the generated table must be sorted for the binary search");

}  // namespace

Category category(char32_t c) {
    // The first range that ends at or after c; c is in it when it also starts at or before c.
    const auto* it = std::lower_bound(std::begin(kRanges), std::end(kRanges), c,
                                      [](const CategoryRange& r, char32_t cp) { return r.last < cp; });
    if (it == std::end(kRanges) || it->first > c) return Category::other;
    return it->category;
}

}  // namespace quillmora::unicode
