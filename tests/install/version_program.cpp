// Prints the version the header was compiled with, the version of the
// library it runs with, and the major and minor numbers: one line,
// "ZELK_VERSION_STRING zelk::Version() MAJOR.MINOR".
#include <cstdio>

#include <zelk.h>

int main() {
  std::printf("%s %s %d.%d\n", ZELK_VERSION_STRING, zelk::Version(), ZELK_VERSION_MAJOR,
              ZELK_VERSION_MINOR);
}
