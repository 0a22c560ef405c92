// The banner and the one question asked before anything is touched.
#pragma once

// Clears the screen, shows the banner and waits for Y or N. Returns on Y; on N ends
// the program with exit code 0.
void show_banner();
