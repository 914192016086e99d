// (Placeholder until built.)
#include <cstdio>

int main() {
    std::puts("club-server: not built yet");
    return 1;
}
