/*
 * Turns the gathered messages of one file into prefixed lines, counts the option hints among them,
 * and keeps one self-overwriting progress line on a terminal. PrefixedMessages sets flags,
 * CountHints adds them to the caller's totals and PrintHintCounts prints those, with the index
 * into HINT_KINDS as the shared key. The progress side lives in the caller's StatusLine, whose
 * width tells what is on the screen. ClearStatus has to run before other text goes to that
 * terminal, or the text lands on the drawn line.
 */
#include "driver/report.h"

namespace quilbex {

namespace {

// The status line is drawn at most this often.
constexpr auto STATUS_INTERVAL = std::chrono::milliseconds(100);

// Each kind of hint is found by a text that only its note holds, and
// summed up with the number of files and "" or "s". One line each.
struct HintKind {
  const char* marker;
  // Used directly as a printf format, so %zu has to come before %s.
  const char* summary;
};
// A marker has to match the wording of its note: if they differ, the note is still left out but no
// longer counted.
const HintKind HINT_KINDS[HINT_KIND_COUNT] = {
    {"not applied - use -a to draw the picture upright",
     "Note: an EXIF orientation was not applied in %zu file%s - use -a to "
     "draw the pictures upright.\n"},
    {"after the end of the picture are carried - use -t",
     "Note: data after the end of the picture was carried in %zu file%s - "
     "use -t to leave it out.\n"},
    {"is not sRGB - use -i",
     "Note: an ICC profile other than sRGB was not used in %zu file%s - use "
     "-i to print the pictures' colours.\n"},
    {"Note: -B makes the picture baseline",
     "Note: a progressive or arithmetic-coded picture was kept in %zu "
     "file%s - use -B to make the pictures baseline.\n"},
};

// A name as the report shows it: a control character (a line feed, which
// would break the report's lines) as '?'.
std::string ShownName(const std::string& name) {
  std::string shown = name;
  for (char& c : shown) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return shown;
}

}  // namespace

// Flags in hints are set but not cleared, so the caller passes them all false. For the name
// "a<LF>b.jpg", the line "Error: bad" comes out as "a?b.jpg: Error: bad".
std::string PrefixedMessages(const std::string& messages,
                             const std::string& fileName,
                             bool (&hints)[HINT_KIND_COUNT]) {
  // The messages name the file too: there it is shown the same way.
  const std::string name = ShownName(fileName);
  std::string text = messages;
  if (name != fileName && !fileName.empty()) {
    // ShownName swaps characters one for one, so both names have the same length; the search
    // resumes behind each replacement.
    for (size_t at = text.find(fileName); at != std::string::npos;
         at = text.find(fileName, at + name.size())) {
      text.replace(at, fileName.size(), name);
    }
  }
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line feed is taken too, and gets one in the output.
    if (end == std::string::npos) end = text.size();
    const size_t length = end - start;
    const size_t lineStart = start;
    start = end + 1;
    if (text.compare(lineStart, 4, "Note") == 0) {
      const std::string line = text.substr(lineStart, length);
      for (size_t i = 0; i < HINT_KIND_COUNT; ++i) {
        if (line.find(HINT_KINDS[i].marker) != std::string::npos) {
          hints[i] = true;
        }
      }
      continue;
    }
    out += name;
    out += ": ";
    out.append(text, lineStart, length);
    out += '\n';
  }
  return out;
}

// The flags belong to one file, so a file that gave the same hint twice counts once.
void CountHints(HintCounts& counts, const bool (&hints)[HINT_KIND_COUNT]) {
  for (size_t i = 0; i < HINT_KIND_COUNT; ++i) {
    if (hints[i]) ++counts.files[i];
  }
}

void PrintHintCounts(const HintCounts& counts, FILE* err) {
  for (size_t i = 0; i < HINT_KIND_COUNT; ++i) {
    const size_t files = counts.files[i];
    if (files > 0) {
      std::fprintf(err, HINT_KINDS[i].summary, files, files == 1 ? "" : "s");
    }
  }
}

// Draws at once, so terminal, scanning and done are set before the call; done and bytes are not
// reset here.
void StartStatus(StatusLine& status, size_t total, FILE* err) {
  status.total = total;
  status.start = status.drawn = std::chrono::steady_clock::now();
  DrawStatus(status, err);
}

void DrawStatus(StatusLine& status, FILE* err, bool now) {
  if (!status.terminal) return;
  const auto time = std::chrono::steady_clock::now();
  // A skipped draw loses nothing, as the counts stay in status for the next one.
  if (!now && time - status.drawn < STATUS_INTERVAL) return;
  char line[160];
  int n = 0;
  if (status.scanning) {
    n = std::snprintf(line, sizeof line, "%zu/%zu files scanned", status.done,
                      status.total);
  } else {
    const double elapsed =
        std::chrono::duration<double>(time - status.start).count();
    char left[48] = "";
    // Without a finished file there is no average to divide by. 12 s for 3 of 9 files is 4 s each,
    // so 24 s for the other 6.
    if (status.done > 0 && status.done < status.total) {
      const double seconds =
          elapsed / status.done * (status.total - status.done);
      std::snprintf(left, sizeof left, ", about %.0f s left", seconds + 0.5);
    }
    n = std::snprintf(line, sizeof line, "%zu/%zu files, %.1f MB%s",
                      status.done, status.total, status.bytes / 1e6, left);
  }
  if (n <= 0) return;
  // snprintf returns the length the full text would need, so a cut line counts as the 159
  // characters it holds.
  const size_t width =
      static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n)
                                           : sizeof line - 1;
  // Blanks cover what a longer line before left on the screen.
  const int pad =
      status.width > width ? static_cast<int>(status.width - width) : 0;
  std::fprintf(err, "\r%s%*s", line, pad, "");
  // Written again so that the cursor ends behind the text and not behind the blanks.
  if (pad > 0) std::fprintf(err, "\r%s", line);
  std::fflush(err);
  status.width = width;
  status.drawn = time;
}

// Width 0 means nothing is drawn, which also holds when err is no terminal, so callers need not
// check.
void ClearStatus(StatusLine& status, FILE* err) {
  if (status.width == 0) return;
  std::fprintf(err, "\r%*s\r", static_cast<int>(status.width), "");
  status.width = 0;
}

}  // namespace quilbex
