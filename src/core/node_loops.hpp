// TARNO_NODE_LOOP: a function of plain loops over nodes or entries, built
// twice, for four-wide vectors where the processor has them and for any
// processor; the loader picks one.  Both run the same operations on every
// entry, so they give the same bits.  A thread-sanitizer build keeps the
// plain function: the selection runs while the program is loaded, before
// the sanitizer's run time is up.
#pragma once

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARNO_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(TARNO_THREAD_SANITIZER)
#define TARNO_NODE_LOOP
#else
#define TARNO_NODE_LOOP __attribute__((target_clones("avx2", "default")))
#endif
