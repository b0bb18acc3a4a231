// The process entry: hands control to the start-up.

#include "lib/run.hpp"

int main() { brevant::run(); }
