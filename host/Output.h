// Where hollin-enum's results go: the standard output, written whole and checked, and the capture's file,
// replaced whole or not at all.
#pragma once

#include <cstdio>
#include <string>

namespace hollin::host {

// Makes the standard output fully buffered whatever it is. The Windows C runtime leaves a console and NUL
// unbuffered, one system call per byte.
void BufferStandardOutput();

// Writes `text` to `out` and flushes it. To a Windows console the UTF-8 text goes out as UTF-16, so that
// every character shows whatever the console's code page. False, with the system's reason in `error`, when
// any of it could not be written (the stream's error indicator is looked at, not only the flush).
bool WriteWhole(std::FILE* out, const std::string& text, std::string& error);

// Replaces the file at `path` (UTF-8) with `text`, or leaves it as it was: the text goes to a new file in
// the same folder, flushed to the disk, which is then renamed over `path` (on Windows MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH). On failure the new file is removed and `error` says
// what the system said.
bool ReplaceFileWhole(const std::string& path, const std::string& text, std::string& error);

// Whether two paths (UTF-8) name the same existing file, however each is written (links, case, "..").
bool SameFile(const std::string& a, const std::string& b);

}  // namespace hollin::host
