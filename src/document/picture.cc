/*
 * Carries one picture from its header to its data section. PreparePage reads the picture and
 * settles the layout; MeasurePictureData then puts the input at the start of the data and gives
 * the length that WritePictureData takes, so nothing may move the input between those two calls.
 * While the data is written, each block passes through WatchData, whose end search serves both the
 * cut and the note on trailing bytes.
 */
#include "document/picture.h"

#include "encode/encoders.h"
#include "jpeg/image_end.h"
#include "platform/platform.h"

namespace quilbex {

namespace {

// More bytes than this after the end of the picture get a note pointing
// to -t; smaller padding is common and not worth one.
constexpr int64_t TRAILING_NOTE_THRESHOLD = 65536;

// Follows the data as it passes: finds where the picture ends, and with
// cut ends the data there; then shows the block to the caller's watcher.
struct DataWatch {
  EndSearch search;
  bool cut = false;
  BlockWatcher watch = nullptr;
  void* watchContext = nullptr;
};

bool WatchData(void* context, const unsigned char* data, size_t& n) {
  DataWatch& w = *static_cast<DataWatch*>(context);
  // Taken before the search counts this block, so it is the offset of the block's first byte. With
  // before 65536 and the end at 65600, 64 bytes of the block are kept.
  const int64_t before = w.search.fed;
  FeedEndSearch(w.search, data, n);
  bool more = true;
  if (w.cut && w.search.end >= 0) {
    n = static_cast<size_t>(w.search.end - before);
    more = false;
  }
  // Called after n is shortened, so the caller's watcher sees the last, cut block too; it can stop
  // the data itself by returning false.
  if (w.watch != nullptr && !w.watch(w.watchContext, data, n)) more = false;
  return more;
}

}  // namespace

bool PreparePage(ImageInfo& info, RewrittenPicture& picture,
                 PageLayout& layout, FILE* err) {
  if (!ReadPicture(info, picture, err)) return false;
  std::fprintf(err, "Note on file '%s': %dx%d pixel, %d color component%s\n",
               info.fileName, info.width, info.height, info.components,
               info.components == 1 ? "" : "s");
  // A layout of 0 is a failure, and the picture has been read by then, so it is released here
  // rather than by the caller.
  if (LayoutPage(info, layout, err) != 0) return true;
  ReleasePicture(info, picture);
  return false;
}

bool ScanPage(ImageInfo& info, FILE* err) {
  if (!ScanPictureHeader(info, err)) return false;
  PageLayout layout;
  return LayoutPage(info, layout, err) != 0;
}

bool MeasurePictureData(ImageInfo& info, int64_t& length, FILE* err) {
  int64_t dataEnd = END_NOT_FOUND;
  if (info.trimTrailing) {
    dataEnd = FindEndOfImage(info.input, info.dataStart);
    if (dataEnd == END_READ_ERROR) {
      std::fprintf(err, "Error: read error in JPEG file '%s'!\n",
                   info.fileName);
      return false;
    }
  }
  // The search for the end has moved the input. With dataStart 128 and an end at 5128 the length
  // is 5000; an end that was not found is negative and falls back to what remains.
  if (!SeekStream(info.input, info.dataStart)) {
    std::fprintf(err, "Error: read error in JPEG file '%s'!\n", info.fileName);
    return false;
  }
  length = dataEnd >= 0 ? dataEnd - info.dataStart
                        : RemainingBytes(info.input);
  if (length < 0) length = TO_THE_END;
  return true;
}

bool InvertedCmyk(const ImageInfo& info, FILE* err) {
  // Each call that finds such data prints the note again, so ask once for a picture.
  if (!info.adobeMarker || info.components != 4) return false;
  std::fputs(
      "Note: Adobe-conforming CMYK file - applying workaround for color "
      "inversion.\n",
      err);
  return true;
}

DataResult WritePictureData(const ImageInfo& info, FILE* output,
                            int32_t encoding, int64_t length,
                            BlockWatcher watch, void* watchContext,
                            FILE* err) {
  DataWatch w;
  // A known length already ends the data through span.count; the cut is needed only when the
  // length is open.
  w.cut = info.trimTrailing && length == TO_THE_END;
  w.watch = watch;
  w.watchContext = watchContext;
  DataSpan span;
  span.count = length;
  span.watch = WatchData;
  span.watchContext = &w;
  DataResult result = EncodeDataSection(info.input, output, encoding, span);
  // The note needs strictly more than the threshold: 65536 bytes after the end pass silently,
  // 65537 do not.
  if (result == DATA_OK && !info.trimTrailing && w.search.end >= 0 &&
      w.search.fed - w.search.end > TRAILING_NOTE_THRESHOLD) {
    std::fprintf(err,
                 "Note: %lld bytes after the end of the picture are carried "
                 "- use -t to leave them out.\n",
                 static_cast<long long>(w.search.fed - w.search.end));
  }
  return result;
}

}  // namespace quilbex
