#pragma once

#include <string_view>

namespace velmorin {

/// How deep JSON read from outside may nest. The documents this client reads nest a handful of
/// levels; the JSON library's writers and comparisons recurse once per level, so a deeper text is
/// refused before it is parsed.
inline constexpr int kMaxJsonNesting = 64;

/// Whether no array or object in `text` lies deeper than `maxDepth` levels. Looks only at
/// brackets outside strings; says nothing about whether the text is valid JSON. Linear time.
bool jsonNestingWithin(std::string_view text, int maxDepth = kMaxJsonNesting);

}  // namespace velmorin
