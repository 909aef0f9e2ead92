/*
 * Converts media paths between a full form and one relative to a base folder, working on the
 * strings alone and not looking at the disk. Each conversion first drops the base's trailing
 * separators, and a base left empty by that, as "/" is, turns the conversion off.
 * liesInsideMediaDir chains the two conversions, resolving the path and then making it relative,
 * and judges the folder question from what comes out.
 */
#include "core/engine/media_paths.h"

namespace pellumo {

namespace {

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string_view trimTrailingSeparators(std::string_view base) {
    while (!base.empty() && isSeparator(base.back())) {
        base.remove_suffix(1);
    }
    return base;
}

// Segments are compared whole, so "a/../b" is caught while "a..b" passes.
bool hasParentSegment(std::string_view path) {
    size_t begin = 0;
    while (begin <= path.size()) {
        size_t end = begin;
        while (end < path.size() && !isSeparator(path[end])) {
            ++end;
        }
        if (path.substr(begin, end - begin) == "..") {
            return true;
        }
        begin = end + 1;
    }
    return false;
}

}  // namespace

bool isAbsolutePath(std::string_view path) {
    if (path.empty()) {
        return false;
    }
    if (isSeparator(path[0])) {
        return true;
    }
    return path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':';
}

std::string relativeMediaPath(std::string_view base, std::string_view path) {
    base = trimTrailingSeparators(base);
    if (base.empty()) {
        return std::string(path);
    }
    if (path.empty() || !isAbsolutePath(path) || path.size() <= base.size() + 1) {
        return std::string(path);
    }
    // The character after the base must be a separator: with base "/data/media",
    // "/data/media/a.jpg" gives "a.jpg", but "/data/media2/a.jpg" stays unchanged.
    if (path.substr(0, base.size()) != base || !isSeparator(path[base.size()])) {
        return std::string(path);
    }
    size_t rest = base.size();
    while (rest < path.size() && isSeparator(path[rest])) {
        ++rest;
    }
    if (rest == path.size()) {
        return std::string(path);
    }
    return std::string(path.substr(rest));
}

std::string resolveMediaPath(std::string_view base, std::string_view path) {
    base = trimTrailingSeparators(base);
    if (base.empty()) {
        return std::string(path);
    }
    if (path.empty()) {
        return std::string();
    }
    if (isAbsolutePath(path)) {
        return std::string(path);
    }
    std::string joined(base);
    joined += '/';
    joined += path;
    return joined;
}

bool liesInsideMediaDir(std::string_view base, std::string_view path) {
    if (trimTrailingSeparators(base).empty() || path.empty()) {
        return false;
    }
    const std::string resolved = resolveMediaPath(base, path);
    const std::string relative = relativeMediaPath(base, resolved);
    // An unchanged path means the base was not its prefix. The second test refuses a remainder
    // such as "C:/x", left of "/m/C:/x" under base "/m", which would count as absolute when
    // resolved again.
    if (relative == resolved || isAbsolutePath(relative)) {
        return false;
    }
    return !hasParentSegment(relative);
}

}  // namespace pellumo
