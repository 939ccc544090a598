#include "jpeg_end.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

namespace quilbex_test {

namespace {

using Bytes = std::vector<unsigned char>;

// A picture with smooth parts and noise, as a binary PPM.
void WritePicture(const std::string& path, int width, int height) {
  std::mt19937 random(7);
  std::string pnm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int noise = static_cast<int>(random() % 64);
      pnm += static_cast<char>((x * 255 / width + noise) & 0xFF);
      pnm += static_cast<char>((y * 255 / height) & 0xFF);
      pnm += static_cast<char>(((x ^ y) * 4 + noise) & 0xFF);
    }
  }
  std::ofstream(path, std::ios::binary) << pnm;
}

Bytes Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// cjpeg with options on a PPM; empty on failure.
Bytes Cjpeg(const std::string& options, const std::string& ppm, const std::string& jpeg) {
  std::string command = "cjpeg " + options + " -outfile '" + jpeg + "' '" + ppm + "'";
  if (std::system(command.c_str()) != 0) return Bytes();
  return Slurp(jpeg);
}

// Puts two fill bytes 0xFF before every marker after the SOI marker:
// before each segment up to the first scan by walking their lengths, then
// before every marker in the entropy-coded data and between the scans.
Bytes WithFillBytes(const Bytes& jpeg) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  size_t i = 2;
  bool scan = false;
  while (i + 1 < jpeg.size()) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] != 0x00) {
      int code = jpeg[i + 1];
      out.insert(out.end(), {0xFF, 0xFF});
      bool standalone = code == 0xD9 || (code >= 0xD0 && code <= 0xD7);
      size_t length = standalone ? 2 : 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]);
      out.insert(out.end(), jpeg.begin() + static_cast<long>(i),
                 jpeg.begin() + static_cast<long>(i + length));
      i += length;
      scan = scan || code == 0xDA;
    } else if (scan) {
      out.push_back(jpeg[i++]);
    } else {
      return Bytes();  // not a marker where one belongs
    }
  }
  out.insert(out.end(), jpeg.begin() + static_cast<long>(i), jpeg.end());
  return out;
}

// An EXIF APP1 segment in front of the other segments: the TIFF header and
// one directory entry, then a whole JPEG thumbnail.
Bytes WithThumbnail(const Bytes& jpeg, const Bytes& thumbnail) {
  Bytes body = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
  body.insert(body.end(), thumbnail.begin(), thumbnail.end());
  size_t length = body.size() + 2;
  Bytes out = {0xFF, 0xD8, 0xFF, 0xE1, static_cast<unsigned char>(length >> 8),
               static_cast<unsigned char>(length & 0xFF)};
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

Bytes SmallJpeg() {
  // SOI, SOF0 1x1 gray, SOS header, two data bytes, EOI.
  return {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 1, 0, 1, 1, 1, 0x11, 0,
          0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0x12, 0x34, 0xFF, 0xD9};
}

}  // namespace

Bytes TrailingData() {
  Bytes data;
  std::mt19937 random(17);
  const Bytes pieces[] = {
      {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10}, {0xFF, 0xD9}, {0xFF, 0xC0, 0x00, 0x11},
      {0xFF, 0xDA, 0x00, 0x0C}, {0xFF, 0xC4, 0x00, 0x1F}, {0xFF, 0xD0}, {0xFF, 0xFF, 0xFF, 0xD9},
      {0xFF, 0x00}, {0xFF, 0x01}, SmallJpeg()};
  while (data.size() < 200000) {
    const Bytes& piece = pieces[random() % (sizeof pieces / sizeof pieces[0])];
    data.insert(data.end(), piece.begin(), piece.end());
    for (int n = static_cast<int>(random() % 40); n > 0; --n) {
      data.push_back(static_cast<unsigned char>(random()));
    }
  }
  return data;
}

std::vector<TrailingCase> MakeTrailingCases(const std::string& dir) {
  std::vector<TrailingCase> cases;
  if (std::system("command -v cjpeg >/dev/null 2>&1") != 0) return cases;
  std::string ppm = dir + "/picture.ppm";
  std::string small = dir + "/small.ppm";
  WritePicture(ppm, 227, 149);
  WritePicture(small, 40, 30);
  Bytes baseline = Cjpeg("-quality 90", ppm, dir + "/baseline.jpg");
  Bytes restart = Cjpeg("-restart 1", ppm, dir + "/restart.jpg");
  Bytes thumbnail = Cjpeg("-quality 60", small, dir + "/thumbnail.jpg");
  struct Made {
    const char* name;
    Bytes picture;
  } made[] = {
      {"baseline", baseline},
      {"progressive", Cjpeg("-progressive", ppm, dir + "/progressive.jpg")},
      {"restart", restart},
      {"fill bytes", WithFillBytes(restart)},
      {"thumbnail", WithThumbnail(baseline, thumbnail)},
      {"gray progressive", Cjpeg("-grayscale -progressive -restart 2", ppm, dir + "/gray.jpg")},
  };
  Bytes trailing = TrailingData();
  for (const Made& m : made) {
    if (m.picture.empty()) return {};
    TrailingCase c;
    c.name = m.name;
    c.picture = m.picture;
    c.file = m.picture;
    c.file.insert(c.file.end(), trailing.begin(), trailing.end());
    c.components = std::string(m.name).find("gray") == 0 ? 1 : 3;
    cases.push_back(c);
  }
  return cases;
}

int64_t ReferenceImageEnd(const std::vector<unsigned char>& data, size_t soi) {
  size_t i = soi;
  auto next = [&](int& c) {
    if (i >= data.size()) return false;
    c = data[i++];
    return true;
  };
  int c;
  if (!next(c) || c != 0xFF || !next(c) || c != 0xD8) return -1;
  for (;;) {
    // The next marker, in entropy-coded data and between segments alike:
    // the first 0xFF (after any fill bytes 0xFF) that a stuffed zero or a
    // restart marker does not explain.
    if (!next(c)) return -1;
    if (c != 0xFF) continue;
    do {
      if (!next(c)) return -1;
    } while (c == 0xFF);
    if (c == 0x00) continue;
    if ((c >= 0xD0 && c <= 0xD7) || c == 0x01) continue;
    if (c == 0xD9) return static_cast<int64_t>(i);
    if (c == 0xD8) return -1;
    int high, low;
    if (!next(high) || !next(low)) return -1;
    int length = high * 256 + low;
    if (length < 2) return -1;
    for (int k = 0; k < length - 2; ++k) {
      if (!next(high)) return -1;
    }
  }
}

}  // namespace quilbex_test
