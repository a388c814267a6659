// Whether one canonical path lies inside another, compared whole component
// by whole component.
#ifndef PLOVEX_SECURITY_PATHCHECK_H
#define PLOVEX_SECURITY_PATHCHECK_H

#include <string>

// Absolute, single '/' separators, no "." or ".." component, no NUL, no
// trailing separator except the root itself.
bool isCanonicalPath(const std::string &path);

// path names directory itself or something below it. Both must be
// canonical; anything else is refused.
bool pathWithin(const std::string &path, const std::string &directory);

#endif
