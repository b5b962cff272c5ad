/*
 * Starts the application; run_app builds, runs and ends the process.
 */
#include "exe_desktop/app.hpp"

int main() { exe_desktop::run_app(); }
