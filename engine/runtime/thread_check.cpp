/*
 * Prints the wrong-thread message, flushing it before abort, which runs no stdio cleanup.
 */
#include "engine/runtime/thread_check.h"

#include <cstdio>
#include <cstdlib>

namespace engine {

void abortOnWrongThread(const char* what, const char* owner, const char* remedy) {
  std::fprintf(stderr, "%s used from a thread other than %s; %s\n", what, owner, remedy);
  std::fflush(stderr);
  std::abort();
}

}  // namespace engine
