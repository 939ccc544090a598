// The option scanner and the reading of the -r value on arbitrary argument
// vectors: words are the input split at zero bytes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/getopt.h"
#include "driver/resolution.h"

namespace {

bool StartsWithNoCase(const char* text, const char* word) {
  for (; *word != '\0'; ++text, ++word) {
    if ((*text | 0x20) != *word) return false;
  }
  return true;
}

// Where the platform's strtod reads the same grammar (no hexadecimal form,
// no words), both must give the same value and stop at the same character,
// which tells a word that is wholly a number.
void CheckResolution(const char* text) {
  const char* end = nullptr;
  double value = quilbex::ReadResolution(text, &end);
  if (end < text || end > text + std::strlen(text)) std::abort();
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  if (*p == '+' || *p == '-') ++p;
  if (StartsWithNoCase(p, "nan")) {
    if (!std::isnan(value)) std::abort();
    return;
  }
  if (std::isnan(value)) std::abort();
  if (StartsWithNoCase(p, "inf")) {
    if (!std::isinf(value)) std::abort();
    return;
  }
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    if (value != 0.0) std::abort();
    return;
  }
  char* referenceEnd = nullptr;
  double reference = std::strtod(text, &referenceEnd);
  if (value != reference && !(value == 0 && reference == 0)) std::abort();
  if (end != referenceEnd) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words = {"quilbex"};
  std::string word;
  for (size_t i = 0; i < size && words.size() < 32; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  words.push_back(word);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  int argc = static_cast<int>(words.size());

  quilbex::ResetGetopt();
  quilbex::opterr = 0;
  int c;
  int calls = 0;
  while ((c = quilbex::getopt(argc, argv.data(), "bho:r:")) != -1) {
    if (++calls > 4 * (static_cast<int>(size) + 2)) std::abort();  // no endless scan
    if (quilbex::optind < 1 || quilbex::optind > argc) std::abort();
    if (c == 'o' || c == 'r') {
      if (quilbex::optarg == nullptr) std::abort();
      if (c == 'r') CheckResolution(quilbex::optarg);
    } else if (c != 'b' && c != 'h' && c != '?') {
      std::abort();
    }
  }
  if (quilbex::optind < 1 || quilbex::optind > argc) std::abort();
  for (std::string& w : words) CheckResolution(w.c_str());
  return 0;
}
