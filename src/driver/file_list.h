// The input names of a run read from a list (--files-from): one name a
// line, or with --null each name ended by a NUL byte, as find -print0
// writes them, so that any name a file can have gets through and no
// argument list limits the number of files.
#ifndef QUILBEX_DRIVER_FILE_LIST_H
#define QUILBEX_DRIVER_FILE_LIST_H

#include <cstdio>
#include <string>
#include <vector>

namespace quilbex {

// The names of a list: each ended by a NUL byte in text, one after the
// other, so that a name costs its bytes and one pointer; words point at
// them in order.
struct FileList {
  std::string text;
  std::vector<char*> words;
};

// Reads the names of the list named listName ("-": standard input) into
// list: each ended by a line feed, or with nulEnded by a NUL byte; the
// last may lack its end. Returns false after the error lines on err when
// the list cannot be read, names no file, or holds an empty name or (one
// name a line) a NUL byte.
bool ReadFileList(const char* listName, bool nulEnded, FileList& list,
                  FILE* err);

}  // namespace quilbex

#endif  // QUILBEX_DRIVER_FILE_LIST_H
