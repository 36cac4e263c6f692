#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::puts("usage: velk-cli <command> [options]\n\ncommands:\n  replay    replay a capture into a CSV file\n  simulate  write a simulated capture and its ground truth");
    return argc < 2 ? 2 : 0;
  }
  std::fprintf(stderr, "velk-cli: unknown command '%s'\n", argv[1]);
  return 2;
}
