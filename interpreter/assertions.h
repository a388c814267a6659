// PLOVEX_ASSERT(cond): checks an invariant the engine relies on, in the
// sanitizer builds only; a failure is fatal with the condition and place.
#ifndef PLOVEX_ASSERTIONS_H
#define PLOVEX_ASSERTIONS_H

#ifdef PLOVEX_ASSERTIONS
[[noreturn]] void assertionFailed(const char *condition, const char *file, int line);
#define PLOVEX_ASSERT(cond) ((cond) ? (void)0 : assertionFailed(#cond, __FILE__, __LINE__))
#else
#define PLOVEX_ASSERT(cond) ((void)0)
#endif

#endif
