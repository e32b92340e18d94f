// <regex> without GCC 12's false positive under the sanitizers: -Wmaybe-uninitialized inside
// <regex>'s own moves of std::function, reported in the system headers. The silencing holds for
// the text of these headers only, so this must be included before any header that brings in
// <functional>.
#pragma once
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <functional>
#include <regex>
#pragma GCC diagnostic pop
