// The process entry: hands control to the start-up.

#include "app/run.hpp"

int main() { brevant::run(); }
