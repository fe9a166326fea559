// Program entry of the window program.
#include "app/program.h"

int main(int argc, char** argv) {
  return hazewright::RunProgram(argc, argv);
}
