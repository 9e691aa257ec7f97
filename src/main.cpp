/*
 * Hands control straight to desktop::run, whose result becomes the exit code.
 */
#include "desktop/run.hpp"

int main() { return desktop::run(); }
