// How a run over many files reports (-d, and a document of many pictures):
// each file's messages together, notes left out and every other line begun
// with the file's name; the notes that point to an option summed up by
// kind before the summary; on a terminal a status line meanwhile.
#ifndef QUILBEX_DRIVER_REPORT_H
#define QUILBEX_DRIVER_REPORT_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace quilbex {

// The kinds of notes that are summed up: an EXIF orientation not applied,
// data after the picture carried, a profile other than sRGB not used, a
// progressive or arithmetic-coded picture kept.
inline constexpr size_t HINT_KIND_COUNT = 4;

// The files that met each kind of hint.
struct HintCounts {
  size_t files[HINT_KIND_COUNT] = {};
};

// The messages of one file as printed: notes left out (the kinds of hint
// among them marked in hints), every other line begun with "NAME: ". A
// control character of the file's name, in NAME and in the messages,
// shows as '?', so that each message stays one line.
std::string PrefixedMessages(const std::string& messages,
                             const std::string& fileName,
                             bool (&hints)[HINT_KIND_COUNT]);

// Adds the hints of one file to counts.
void CountHints(HintCounts& counts, const bool (&hints)[HINT_KIND_COUNT]);

// One line per kind of hint met, with the number of files, on err.
void PrintHintCounts(const HintCounts& counts, FILE* err);

// The status line of a run on a terminal: "done/total files, MB" and the
// time left, or while the headers are scanned "done/total files scanned".
struct StatusLine {
  bool terminal = false;  // drawn only then
  bool scanning = false;
  size_t done = 0;
  size_t total = 0;
  int64_t bytes = 0;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point drawn;
  size_t width = 0;  // characters of the line on the screen
};

// Starts the clock of status and draws it, on a terminal err.
void StartStatus(StatusLine& status, size_t total, FILE* err);

// Draws the line again, now, or only when it is due (at most ten times a
// second).
void DrawStatus(StatusLine& status, FILE* err, bool now = true);

// Wipes the line, so that a message can take its place.
void ClearStatus(StatusLine& status, FILE* err);

}  // namespace quilbex

#endif  // QUILBEX_DRIVER_REPORT_H
