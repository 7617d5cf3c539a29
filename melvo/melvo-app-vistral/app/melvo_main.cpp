/*
 * Starts the application and returns its result as the exit status.
 */
#include "melvo_app_vistral/melvo.hpp"

int main() { return melvo_app_vistral::main(); }
