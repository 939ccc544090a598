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

bool ReadFileList(const char* listName, bool nulEnded,
                  std::vector<std::string>& names, FILE* err) {
  const bool standardInput = std::strcmp(listName, "-") == 0;
  errno = 0;
  FILE* list = standardInput ? stdin : std::fopen(listName, "rb");
  if (list == nullptr) return CannotRead(listName, errno, err);
  const char end = nulEnded ? '\0' : '\n';
  const char* unit = nulEnded ? "name" : "line";
  std::string name;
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
        name += c;
        continue;
      }
      if (name.empty()) {
        std::fprintf(err,
                     "Error: the list of files %s holds an empty name at "
                     "%s %zu!\n",
                     ListText(listName).c_str(), unit, number);
        ok = false;
      }
      names.push_back(name);
      name.clear();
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
  if (open) names.push_back(name);
  if (names.empty()) {
    std::fprintf(err, "Error: the list of files %s names no file!\n",
                 ListText(listName).c_str());
    return false;
  }
  return true;
}

}  // namespace quilbex
