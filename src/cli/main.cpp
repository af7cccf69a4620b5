#include <cstdio>

int main(int argc, char** argv) {
    std::fputs("usage: zarvo [options] <words...>\n", stdout);
    return 0;
}
