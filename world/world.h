// A world as sagebrush-init leaves it, checked against every property the run
// guarantees.
#pragma once
#include <vector>

#include "world/findings.h"
#include "world/gamedir.h"

// Every file that was read is checked; each that was not is one finding.
std::vector<Finding> check_world(const GameFiles &g);
