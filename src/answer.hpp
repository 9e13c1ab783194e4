#pragma once

// The user's two answers: trimming a typed line, and reading a word count from it.

#include <cstdint>
#include <optional>
#include <string_view>

// `line` without its leading and trailing Unicode white space (the 25 code points of the
// White_Space property, U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000). Only the two ends are read as UTF-8, and a
// byte that is not valid UTF-8 stops the trim there; inner white space stays.
std::string_view trimAnswer(std::string_view line);

// The number written in `answer`: an optional '+' or '-', then one or more ASCII digits
// and nothing else, in the range of a signed 64-bit integer. Anything else, a number
// out of that range included, gives nullopt.
std::optional<std::int64_t> parseCount(std::string_view answer);
