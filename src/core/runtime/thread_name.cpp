#include "core/runtime/thread_name.h"

#if defined(__linux__)
#include <pthread.h>

#include <cstring>
#include <string>
#endif

namespace velk {

void nameThisThread(const char* name) {
#if defined(__linux__)
  // The kernel refuses a name of 16 bytes or more: it is cut instead.
  const std::string kept(name, strnlen(name, 15));
  pthread_setname_np(pthread_self(), kept.c_str());
#else
  (void)name;
#endif
}

}  // namespace velk
