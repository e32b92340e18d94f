// Texts cut to fit a fixed buffer on a character boundary of the ANSI code page.
#pragma once
#include <cstddef>

// Copies as much of text into dest as its capacity holds with the terminator, never part of a character.
void CopyCut(char* dest, int capacity, const char* text);

// Copies at most length bytes of text (a server's words) into dest as text that is safe to show: every
// control character (those below the blank, and DEL: the same in every ANSI code page) becomes '?', and the copy is cut on a character boundary to fit.
void CopyPrintable(char* dest, int capacity, const char* text, size_t length);
