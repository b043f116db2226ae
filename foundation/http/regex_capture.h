// A small regular-expression search for reading values out of HTTP header
// blocks. It walks the pattern, not the text, recursively, so a long header
// cannot exhaust the stack. Syntax: literals, "\" escapes, "." any character,
// "[...]" classes with ranges and a leading "^", the quantifiers "+", "*" and
// "?" after one of those, and "{...}" for the capture group.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Collects the first capture group of every successive non-overlapping
// match, letters compared without regard to case, each distinct capture once
// (also without regard to case) in order of first appearance. Returns false
// when the pattern or the text is empty or the pattern cannot be parsed.
bool AtlRegexCapture(std::wstring_view pattern, std::wstring_view text, std::vector<std::wstring>& captures);
