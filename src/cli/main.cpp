#include "cli/IndexJob.h"

int main() { return zarvo::runIndexJob(); }
