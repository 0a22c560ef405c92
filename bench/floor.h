// The init against its floor, the least static C program writing the same files.
#pragma once

// Prints the init's ratio to that program, fresh directory and kept files, and the
// system calls of each; false when a ratio is over budget.
bool bench_init_floor(int rounds, double budget);
