// Starting the program when the user logs in: the user's Run value.
#pragma once

// 1 while the user's Run value names the program (a store without StartWithSystem shows this).
int StartsWithSystem();
// Writes the Run value with the program's quoted path, or removes it.
void ApplyStartWithSystem(int on);
