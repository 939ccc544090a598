#include "driver/file_list.h"

#include <cerrno>
#include <cstring>

namespace quilbex {

namespace {

// What names a list in the messages: its name, or standard input.
std::string ListText(const char* listName) {
  if (std::strcmp(listName, "-") == 0) return "from standard input";
  return std::string("'") + listName + "'";
}

bool CannotRead(const char* listName, int error, FILE* err) {
  // A stream that fails without saying why still gets a reason.
  if (error == 0) error = EIO;
  std::fprintf(err, "Error: couldn't read the list of files %s!\n",
               ListText(listName).c_str());
  std::fprintf(err, "Error: %s: %s!\n",
               std::strcmp(listName, "-") == 0 ? "standard input" : listName,
               std::strerror(error));
  return false;
}

}  // namespace

bool ReadFileList(const char* listName, bool nulEnded, FileList& files,
                  FILE* err) {
  const bool standardInput = std::strcmp(listName, "-") == 0;
  errno = 0;
  FILE* list = standardInput ? stdin : std::fopen(listName, "rb");
  if (list == nullptr) return CannotRead(listName, errno, err);
  std::string& text = files.text;
  text.clear();
  size_t count = 0;
  const char end = nulEnded ? '\0' : '\n';
  const char* unit = nulEnded ? "name" : "line";
  size_t nameStart = 0;  // in text
  bool ok = true;
  bool open = false;  // a name begun and not yet ended
  size_t number = 0;  // of the name being read, from 1
  char block[64 * 1024];
  for (;;) {
    const size_t n = std::fread(block, 1, sizeof block, list);
    for (size_t i = 0; ok && i < n; ++i) {
      if (!open) {
        open = true;
        ++number;
      }
      const char c = block[i];
      if (c != end) {
        if (c == '\0') {
          std::fprintf(err,
                       "Error: the list of files %s holds a NUL byte in "
                       "line %zu - give --null for names ended by NUL!\n",
                       ListText(listName).c_str(), number);
          ok = false;
        }
        text += c;
        continue;
      }
      if (text.size() == nameStart) {
        std::fprintf(err,
                     "Error: the list of files %s holds an empty name at "
                     "%s %zu!\n",
                     ListText(listName).c_str(), unit, number);
        ok = false;
      }
      text += '\0';
      ++count;
      nameStart = text.size();
      open = false;
    }
    if (!ok || n < sizeof block) break;
  }
  if (ok && std::ferror(list)) {
    ok = CannotRead(listName, errno, err);
  }
  if (!standardInput) std::fclose(list);
  if (!ok) return false;
  // The last name may lack its end, as a last line may lack its line feed.
  if (open) {
    text += '\0';
    ++count;
  }
  if (count == 0) {
    std::fprintf(err, "Error: the list of files %s names no file!\n",
                 ListText(listName).c_str());
    return false;
  }
  files.words.clear();
  files.words.reserve(count);
  for (size_t at = 0; at < text.size(); at = text.find('\0', at) + 1) {
    files.words.push_back(&text[at]);
  }
  return true;
}

}  // namespace quilbex
