// Pseudo-terminals have no modem lines, so the modem-line ioctls that libserialport issues while
// opening and configuring a port fail on them with ENOTTY, and a pseudo-terminal cannot stand in
// for a serial adapter. This test-only shim interposes ioctl: those four requests, when the real
// call fails with ENOTTY, act on one emulated set of lines instead. Every other call goes through.
#include <dlfcn.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdarg>

namespace {

int emulatedLines = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR;

using IoctlFunction = int (*)(int, unsigned long, ...);

IoctlFunction realIoctl() {
  static const auto real = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
  return real;
}

bool isModemLineRequest(unsigned long request) {
  return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  const int result = realIoctl()(fd, request, argument);
  if (result != -1 || errno != ENOTTY || !isModemLineRequest(request)) return result;
  int* lines = static_cast<int*>(argument);
  switch (request) {
    case TIOCMGET:
      *lines = emulatedLines;
      break;
    case TIOCMSET:
      emulatedLines = *lines;
      break;
    case TIOCMBIS:
      emulatedLines |= *lines;
      break;
    case TIOCMBIC:
      emulatedLines &= ~*lines;
      break;
  }
  return 0;
}
