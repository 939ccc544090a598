#include "transcode/jpeg_codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

// The library's header needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "platform/platform.h"

namespace quilbex {

namespace {

constexpr size_t IO_BLOCK = 65536;
constexpr int COPIED_MARKER_LIMIT = 0xFFFF;  // keep a segment whole

// The library reports an error by calling error_exit, which must not
// return, and a warning through emit_message. Both jump back to the call
// that began the work, with the library's own text of what it found.
struct Landing {
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

struct ErrorManager {
  jpeg_error_mgr base;
  Landing* landing;
  // Bytes the decoder skipped before markers (JWRN_EXTRANEOUS_DATA).
  int64_t skippedBytes;
};

[[noreturn]] void JumpBack(j_common_ptr cinfo) {
  Landing* landing = reinterpret_cast<ErrorManager*>(cinfo->err)->landing;
  (*cinfo->err->format_message)(cinfo, landing->message);
  std::longjmp(landing->jump, 1);
}

void ExitToCaller(j_common_ptr cinfo) { JumpBack(cinfo); }

// Level -1 is a warning (damaged data the decoder works around); higher
// levels are trace messages, which are ignored. One warning is no damage:
// bytes that stand between the end of a segment or of a restart interval's
// data and the next marker, which the decoder skips unread, as every
// decoder does, so that no sample depends on them. They are counted; every
// other warning ends the work.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  if (cinfo->err->msg_code == JWRN_EXTRANEOUS_DATA) {
    ErrorManager* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    manager->skippedBytes += cinfo->err->msg_parm.i[0];
    return;
  }
  JumpBack(cinfo);
}

void PrintNothing(j_common_ptr) {}

void InstallErrorManager(ErrorManager& manager, Landing& landing) {
  jpeg_std_error(&manager.base);
  manager.base.error_exit = ExitToCaller;
  manager.base.emit_message = EmitMessage;
  manager.base.output_message = PrintNothing;
  manager.landing = &landing;
  manager.skippedBytes = 0;
}

// The input, read in blocks from the caller's stream.
struct StreamSource {
  jpeg_source_mgr base;
  FILE* file;
  JOCTET buffer[IO_BLOCK];
};

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo) {
  StreamSource* source = reinterpret_cast<StreamSource*>(cinfo->src);
  size_t n = std::fread(source->buffer, 1, IO_BLOCK, source->file);
  if (n == 0) {
    if (std::ferror(source->file)) ERREXIT(cinfo, JERR_FILE_READ);
    // The input ended before the EOI marker: the library is given one
    // (as its own file reader does) after the warning, which counts as
    // damage here.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    source->buffer[0] = 0xFF;
    source->buffer[1] = JPEG_EOI;
    n = 2;
  }
  source->base.next_input_byte = source->buffer;
  source->base.bytes_in_buffer = n;
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr* source = cinfo->src;
  if (count <= 0) return;
  while (count > static_cast<long>(source->bytes_in_buffer)) {
    count -= static_cast<long>(source->bytes_in_buffer);
    FillInput(cinfo);
  }
  source->next_input_byte += count;
  source->bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

void UseStreamSource(jpeg_decompress_struct& cinfo, StreamSource& source,
                     FILE* file) {
  source.base.init_source = InitSource;
  source.base.fill_input_buffer = FillInput;
  source.base.skip_input_data = SkipInput;
  source.base.resync_to_restart = jpeg_resync_to_restart;
  source.base.term_source = TermSource;
  source.base.next_input_byte = nullptr;
  source.base.bytes_in_buffer = 0;
  source.file = file;
  cinfo.src = &source.base;
}

// The output, gathered in memory.
struct VectorDestination {
  jpeg_destination_mgr base;
  std::vector<unsigned char>* out;
  JOCTET buffer[IO_BLOCK];
};

// Appends the first n bytes of the block; false when memory runs out.
bool Keep(VectorDestination& destination, size_t n) {
  try {
    destination.out->insert(destination.out->end(), destination.buffer,
                            destination.buffer + n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void InitDestination(j_compress_ptr cinfo) {
  VectorDestination* destination =
      reinterpret_cast<VectorDestination*>(cinfo->dest);
  destination->base.next_output_byte = destination->buffer;
  destination->base.free_in_buffer = IO_BLOCK;
}

boolean EmptyOutput(j_compress_ptr cinfo) {
  VectorDestination* destination =
      reinterpret_cast<VectorDestination*>(cinfo->dest);
  if (!Keep(*destination, IO_BLOCK)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  destination->base.next_output_byte = destination->buffer;
  destination->base.free_in_buffer = IO_BLOCK;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  VectorDestination* destination =
      reinterpret_cast<VectorDestination*>(cinfo->dest);
  if (!Keep(*destination, IO_BLOCK - destination->base.free_in_buffer)) {
    ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  }
}

void UseVectorDestination(jpeg_compress_struct& cinfo,
                          VectorDestination& destination,
                          std::vector<unsigned char>& out) {
  destination.base.init_destination = InitDestination;
  destination.base.empty_output_buffer = EmptyOutput;
  destination.base.term_destination = TermDestination;
  destination.out = &out;
  cinfo.dest = &destination.base;
}

// The memory that the coefficients of the whole picture take, as the
// library lays them out: each component's blocks rounded up to whole MCUs,
// 64 coefficients of 2 bytes a block. Known once the header is read.
uint64_t CoefficientBytes(const jpeg_decompress_struct& cinfo) {
  uint64_t bytes = 0;
  for (int i = 0; i < cinfo.num_components; ++i) {
    const jpeg_component_info& c = cinfo.comp_info[i];
    const uint64_t h = static_cast<uint64_t>(c.h_samp_factor);
    const uint64_t v = static_cast<uint64_t>(c.v_samp_factor);
    const uint64_t across = (c.width_in_blocks + h - 1) / h * h;
    const uint64_t down = (c.height_in_blocks + v - 1) / v * v;
    bytes += across * down * sizeof(JBLOCK);
  }
  return bytes;
}

std::string TooLargeText(uint64_t bytes) {
  char text[160];
  std::snprintf(text, sizeof text,
                "its coefficients need %llu MiB, more than the %llu MiB "
                "allowed",
                static_cast<unsigned long long>((bytes + (1 << 20) - 1) >> 20),
                static_cast<unsigned long long>(MAX_COEFFICIENT_BYTES >> 20));
  return text;
}

// What is left of the input after the picture: what the source holds
// still, and the rest of the stream, measured where it is a regular file
// (a motion photo's video may be large), counted where it is not.
int64_t CountRemaining(const StreamSource& source) {
  int64_t count = static_cast<int64_t>(source.base.bytes_in_buffer);
  const int fd = StreamDescriptor(source.file);
  const int64_t size = fd >= 0 ? RegularFileSize(fd) : -1;
  const int64_t position = TellStream(source.file);
  if (size >= 0 && position >= 0 && size >= position) {
    return count + (size - position);
  }
  unsigned char block[IO_BLOCK];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, source.file)) > 0) {
    count += static_cast<int64_t>(n);
  }
  return count;
}

// Everything the work on one picture needs, in one place, so that nothing
// with a destructor lies between the jump's start and its landing.
struct Session {
  Landing landing;
  ErrorManager decoderErrors;
  ErrorManager encoderErrors;
  jpeg_decompress_struct decoder;
  jpeg_compress_struct encoder;
  StreamSource source;
  VectorDestination destination;
};

}  // namespace

bool RewriteAsBaseline(FILE* input, std::vector<unsigned char>& out,
                       int64_t& bytesAfterEnd, int64_t& skippedBytes,
                       std::string& error) {
  out.clear();
  bytesAfterEnd = 0;
  skippedBytes = 0;
  Session* session = new (std::nothrow) Session();
  if (session == nullptr) {
    error = "out of memory";
    return false;
  }
  Session& s = *session;
  InstallErrorManager(s.decoderErrors, s.landing);
  InstallErrorManager(s.encoderErrors, s.landing);
  s.decoder.err = &s.decoderErrors.base;
  s.encoder.err = &s.encoderErrors.base;
  bool tooLarge = false;
  uint64_t needed = 0;
  // Both objects share one landing: whichever fails, both are destroyed
  // (destroying one never created is harmless: it has no memory yet).
  if (setjmp(s.landing.jump) != 0) {
    error = s.landing.message;
    jpeg_destroy_compress(&s.encoder);
    jpeg_destroy_decompress(&s.decoder);
    delete session;
    out.clear();
    return false;
  }
  jpeg_create_decompress(&s.decoder);
  jpeg_create_compress(&s.encoder);
  UseStreamSource(s.decoder, s.source, input);
  jpeg_save_markers(&s.decoder, JPEG_COM, COPIED_MARKER_LIMIT);
  for (int m = 0; m < 16; ++m) {
    jpeg_save_markers(&s.decoder, JPEG_APP0 + m, COPIED_MARKER_LIMIT);
  }
  jpeg_read_header(&s.decoder, TRUE);
  needed = CoefficientBytes(s.decoder);
  if (needed > MAX_COEFFICIENT_BYTES) {
    tooLarge = true;
  } else {
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&s.decoder);
    jpeg_copy_critical_parameters(&s.decoder, &s.encoder);
    // The input's own segments are copied below, exactly once each.
    s.encoder.write_JFIF_header = FALSE;
    s.encoder.write_Adobe_marker = FALSE;
    s.encoder.optimize_coding = TRUE;
    UseVectorDestination(s.encoder, s.destination, out);
    jpeg_write_coefficients(&s.encoder, coefficients);
    for (jpeg_saved_marker_ptr m = s.decoder.marker_list; m != nullptr;
         m = m->next) {
      jpeg_write_marker(&s.encoder, m->marker, m->data, m->data_length);
    }
    jpeg_finish_compress(&s.encoder);
    jpeg_finish_decompress(&s.decoder);
    bytesAfterEnd = CountRemaining(s.source);
    skippedBytes = s.decoderErrors.skippedBytes;
  }
  jpeg_destroy_compress(&s.encoder);
  jpeg_destroy_decompress(&s.decoder);
  delete session;
  if (tooLarge) {
    out.clear();
    error = TooLargeText(needed);
    return false;
  }
  return true;
}

bool CheckWholePicture(FILE* input, int64_t& skippedBytes,
                       std::string& error) {
  skippedBytes = 0;
  Session* session = new (std::nothrow) Session();
  if (session == nullptr) {
    error = "out of memory";
    return false;
  }
  Session& s = *session;
  InstallErrorManager(s.decoderErrors, s.landing);
  s.decoder.err = &s.decoderErrors.base;
  bool tooLarge = false;
  uint64_t needed = 0;
  if (setjmp(s.landing.jump) != 0) {
    error = s.landing.message;
    jpeg_destroy_decompress(&s.decoder);
    delete session;
    return false;
  }
  jpeg_create_decompress(&s.decoder);
  UseStreamSource(s.decoder, s.source, input);
  jpeg_read_header(&s.decoder, TRUE);
  // A progressive picture is decoded from all its coefficients at once.
  needed = CoefficientBytes(s.decoder);
  if (jpeg_has_multiple_scans(&s.decoder) && needed > MAX_COEFFICIENT_BYTES) {
    tooLarge = true;
  } else {
    // Every coefficient is decoded whatever the scale; at an eighth the
    // inverse transform gives one sample a block, which is all that is
    // needed to see the data through.
    s.decoder.scale_num = 1;
    s.decoder.scale_denom = 8;
    s.decoder.dct_method = JDCT_IFAST;
    s.decoder.do_fancy_upsampling = FALSE;
    s.decoder.do_block_smoothing = FALSE;
    jpeg_start_decompress(&s.decoder);
    const JDIMENSION rowLength =
        s.decoder.output_width *
        static_cast<JDIMENSION>(s.decoder.output_components);
    JSAMPARRAY rows = (*s.decoder.mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(&s.decoder), JPOOL_IMAGE, rowLength,
        static_cast<JDIMENSION>(s.decoder.rec_outbuf_height));
    while (s.decoder.output_scanline < s.decoder.output_height) {
      jpeg_read_scanlines(&s.decoder, rows,
                          static_cast<JDIMENSION>(s.decoder.rec_outbuf_height));
    }
    jpeg_finish_decompress(&s.decoder);
    skippedBytes = s.decoderErrors.skippedBytes;
  }
  jpeg_destroy_decompress(&s.decoder);
  delete session;
  if (tooLarge) {
    error = TooLargeText(needed);
    return false;
  }
  return true;
}

}  // namespace quilbex
