#pragma once

// Drops the current folder from the DLL search path. Called first thing by every program
// that may run elevated from a folder that others can write to.
void HardenDllSearchPath();
