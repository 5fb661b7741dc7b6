#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("lumarq-cli %s\n", LUMARQ_VERSION);
    return 0;
  }
  std::fprintf(stderr, "error: no command line parser yet\n");
  return 2;
}
