// The init against its floor, the least static C program writing the same files.
#pragma once

// Prints the init's ratio to that program, fresh directory and kept files, and the
// system calls of each; false when a ratio is over budget.
bool bench_init_floor(int rounds, double budget);

// Prints lint's ratio to wc -l on lists of about 10 and 100 MB; false when one is over
// budget.
bool bench_list_count(int rounds, double budget);
