// The user text files (RouteSetting.dat, RegistPoint.dat, SearchHistory.dat, and the settings
// writer's Maintain.ini and Coordinates.ini): text through the host's wide stream in text mode, so
// that on the disk they are code page 932 with CR LF, and every line the program writes ends with a
// line feed (a complete file ends with 0D 0A, which the start-up check relies on).
#pragma once

#include <string>
#include <vector>

#include "wincompat/wintypes.h"

// The file's lines, each with its final line feed (the last line may lack it); 1, with no lines when
// the file cannot be opened. A memory failure stops the reading: the lines read so far are kept.
int LoadTextLines(const WCHAR* path, std::vector<std::u16string>* lines);
// Lines that end with a line feed; 0 when the file cannot be opened.
int CountTextLines(const WCHAR* path);
// Writes the lines whole to "<path>.new", flushed to the disk, and puts that in place of path in one
// step: path always names the whole old or the whole new file. 1, or 0 with the old file unchanged.
int WriteTextLines(const WCHAR* path, const std::vector<std::u16string>& lines);

// Tests: a hook called at each step of WriteTextLines, so that a test can end the process there.
enum UTX_RewriteStep { UTX_STEP_INSIDE_TEXT = 1, UTX_STEP_BEFORE_REPLACE = 2, UTX_STEP_AFTER_REPLACE = 3 };
void UTX_SetRewriteHookForTest(void (*hook)(int step));

// Every CR LF and every lone line feed becomes the four characters \r\n, so that a free text stays
// on one line of a record; a null text gives an empty one.
std::u16string EscapeLineBreaks(const WCHAR* text);
// The reverse: every \r\n becomes CR LF.
std::u16string SplitLinesCRLF(const WCHAR* text);
// Every two characters \n become a line feed (layout captions).
std::u16string UnescapeLF(const WCHAR* text);
