// A program with nothing but its version block, linked so that unreferenced sections are dropped.
int main() {
  return 0;
}
