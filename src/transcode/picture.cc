#include "transcode/picture.h"

#include <string>

#include "jpeg/scan.h"
#include "jpeg/signatures.h"
#include "platform/platform.h"
#include "transcode/jpeg_codec.h"

namespace quilbex {

namespace {

// The note for bytes the decoder skipped before markers, which are no
// damage (see CheckWholePicture); what became of them follows the dash.
void SkippedBytesNote(const ImageInfo& info, int64_t skippedBytes,
                      const char* fate, FILE* err) {
  if (skippedBytes <= 0) return;
  std::fprintf(err,
               "Note: %lld stray byte%s before markers in JPEG file '%s', "
               "which every decoder skips - %s.\n",
               static_cast<long long>(skippedBytes),
               skippedBytes == 1 ? "" : "s", info.fileName, fate);
}

bool ReadError(const ImageInfo& info, FILE* err) {
  std::fprintf(err, "Error: read error in JPEG file '%s'!\n", info.fileName);
  return false;
}

// Rewrites the picture at info.dataStart as baseline and makes info read
// and describe the new bytes. options is info as it was before the scan.
bool MakeBaseline(ImageInfo& info, const ImageInfo& options,
                  RewrittenPicture& picture, FILE* err) {
  if (!SeekStream(info.input, info.dataStart)) return ReadError(info, err);
  std::string error;
  int64_t bytesAfterEnd = 0, skippedBytes = 0;
  if (!RewriteAsBaseline(info.input, picture.bytes, bytesAfterEnd,
                         skippedBytes, error)) {
    std::fprintf(err, "Error: cannot make JPEG file '%s' baseline - %s!\n",
                 info.fileName, error.c_str());
    return false;
  }
  FILE* stream = OpenBytesForReading(picture.bytes.data(), picture.bytes.size());
  if (stream == nullptr) {
    picture.bytes = std::vector<unsigned char>();
    std::fprintf(err, "Error: cannot make JPEG file '%s' baseline - no room "
                 "for the new picture!\n", info.fileName);
    return false;
  }
  // Without -B it is PDF that asks for the rewrite: its DCTDecode has no
  // arithmetic decoding (a reader draws nothing), and the one note says so.
  const bool asked = options.makeBaseline != 0;
  if (asked) {
    std::fprintf(err,
                 "Note: picture made baseline without loss - now %zu bytes.\n",
                 picture.bytes.size());
  } else {
    std::fprintf(err,
                 "Note: arithmetic-coded picture made baseline without loss, "
                 "as PDF has no arithmetic decoding - now %zu bytes.\n",
                 picture.bytes.size());
  }
  if (bytesAfterEnd > 0) {
    std::fprintf(err,
                 asked ? "Note: %lld bytes after the end of the picture are "
                         "left out - -B carries the picture only.\n"
                       : "Note: %lld bytes after the end of the picture are "
                         "left out - the rewritten picture is carried "
                         "alone.\n",
                 static_cast<long long>(bytesAfterEnd));
  }
  // With --verify the note came with the check.
  if (!options.verify) {
    SkippedBytesNote(info, skippedBytes, "left out of the rewritten picture",
                     err);
  }
  // The header is read again, from the choices as the command line made
  // them, so that everything the document says comes from the new bytes.
  // Its notes were all printed by the first scan.
  picture.original = info.input;
  picture.stream = stream;
  info = options;
  info.input = stream;
  MessageBuffer messages;
  const bool buffered = OpenMessageBuffer(messages);
  const bool scanned = ScanPictureHeader(info, buffered ? messages.stream : err);
  const std::string text = buffered ? CloseMessageBuffer(messages) : "";
  if (!scanned) {
    std::fputs(text.c_str(), err);
    ReleasePicture(info, picture);
    return false;
  }
  return true;
}

}  // namespace

bool ScanPictureHeader(ImageInfo& info, FILE* err) {
  // A file of another format is named for what it is, in one line.
  if (const char* format = OtherFormatName(info.input)) {
    std::fprintf(err, "Error: '%s' is %s, not a JPEG file!\n", info.fileName,
                 format);
    return false;
  }
  const int scanned = ScanJpegHeader(info, err);
  if (scanned == SCAN_UNPRINTABLE) return false;
  if (scanned != 1) {
    std::fprintf(err, "Error: '%s' is not a proper JPEG file!\n",
                 info.fileName);
    return false;
  }
  return true;
}

bool ReadPicture(ImageInfo& info, RewrittenPicture& picture, FILE* err) {
  const ImageInfo options = info;
  if (!ScanPictureHeader(info, err)) return false;
  const bool rewrite = IsMadeBaseline(info, info.frameMarker);
  if (!rewrite && IsRewritableFrame(info.frameMarker)) {
    std::fputs(info.documentFormat == FORMAT_PDF
                   ? "Note: -B makes the picture baseline without loss, for "
                     "every reader.\n"
                   : "Note: -B makes the picture baseline without loss, for "
                     "every interpreter.\n",
               err);
  }
  if (info.verify) {
    if (!SeekStream(info.input, info.dataStart)) return ReadError(info, err);
    std::string error;
    int64_t skippedBytes = 0;
    if (!CheckWholePicture(info.input, skippedBytes, error)) {
      std::fprintf(err, "Error: JPEG file '%s' fails --verify - %s!\n",
                   info.fileName, error.c_str());
      return false;
    }
    SkippedBytesNote(info, skippedBytes, "passed by --verify", err);
  }
  if (rewrite) return MakeBaseline(info, options, picture, err);
  return true;
}

void ReleasePicture(ImageInfo& info, RewrittenPicture& picture) {
  if (picture.stream != nullptr) {
    std::fclose(picture.stream);
    info.input = picture.original;
  }
  picture = RewrittenPicture();
}

}  // namespace quilbex
