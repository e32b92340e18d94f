// Texts cut to fit a fixed buffer on a character boundary of the ANSI code page.
#pragma once

// Copies as much of text into dest as its capacity holds with the terminator, never part of a character.
void CopyCut(char* dest, int capacity, const char* text);
