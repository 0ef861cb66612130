// Nothing to run: the link of this program with every object of one layer's library, and only the
// layers below it, is the check (see CMakeLists.txt).
int main() { return 0; }
