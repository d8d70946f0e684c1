#include "JpegTranscoder.h"

#include "ColorProfile.h"
#include "JpegErrorManager.h"
#include "JpegIccChunks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>

namespace ImageCodecs {

namespace {

// Everything the library may touch across a longjmp lives in this plain struct,
// allocated (zeroed) before the setjmp point.
struct JpegTranscodeJob
{
    jpeg_decompress_struct source;
    jpeg_compress_struct target;
    JpegErrorManager errors;
    unsigned char *buffer;
    unsigned long size;
};

bool isJfifApp0(jpeg_saved_marker_ptr marker)
{
    return marker->marker == JPEG_APP0 && marker->data_length >= 5 && std::memcmp(marker->data, "JFIF", 4) == 0;
}

bool isIccApp2(jpeg_saved_marker_ptr marker)
{
    return marker->marker == JPEG_APP0 + 2
        && JpegIccChunks::isChunk(QByteArrayView(marker->data, qsizetype(marker->data_length)));
}

// False when the source's APP2 "ICC_PROFILE" markers do not join into one
// profile (isIccProfile): they are then left out of the output. Its own
// frame, so that no C++ object lives in the one that holds the setjmp point.
bool iccMarkersSound(const jpeg_decompress_struct *source) noexcept
{
    try {
        for (jpeg_saved_marker_ptr m = source->marker_list; m; m = m->next) {
            if (isIccApp2(m))
                return isIccProfile(readJpegIccProfile(source));
        }
        return true;
    } catch (...) {
        return false;
    }
}

// The only frame that holds a setjmp point; no C++ object with a destructor lives here.
bool runTranscode(JpegTranscodeJob *job, const unsigned char *data, unsigned long length, bool progressive)
{
    job->source.err = installJpegErrorManager(job->errors);
    job->target.err = &job->errors.pub;
    if (setjmp(job->errors.jump)) {
        // The memory destination moves its buffer as it grows and tells the
        // caller's pointer only when it terminates: do that first, so the
        // live buffer is freed and not an old one twice.
        if (job->target.dest)
            job->target.dest->term_destination(&job->target);
        jpeg_destroy_compress(&job->target);
        jpeg_destroy_decompress(&job->source);
        std::free(job->buffer);
        job->buffer = nullptr;
        job->size = 0;
        return false;
    }

    jpeg_CreateDecompress(&job->source, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    jpeg_CreateCompress(&job->target, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
    jpeg_mem_src(&job->source, data, length);

    jpeg_save_markers(&job->source, JPEG_COM, 0xFFFF);
    for (int m = 0; m < 16; ++m)
        jpeg_save_markers(&job->source, JPEG_APP0 + m, 0xFFFF);

    if (jpeg_read_header(&job->source, /*require_image=*/TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_compress(&job->target);
        jpeg_destroy_decompress(&job->source);
        return false;
    }
    jvirt_barray_ptr *coefficients = jpeg_read_coefficients(&job->source);

    jpeg_c_set_int_param(&job->target, JINT_COMPRESS_PROFILE, JCP_MAX_COMPRESSION);
    jpeg_copy_critical_parameters(&job->source, &job->target);
    jpeg_mem_dest(&job->target, &job->buffer, &job->size);
    job->target.optimize_coding = TRUE;
    if (progressive) {
        jpeg_simple_progression(&job->target);
    } else {
        // mozjpeg's defaults already chose a progressive script; a caller that
        // asks for sequential output gets it.
        jpeg_c_set_bool_param(&job->target, JBOOLEAN_OPTIMIZE_SCANS, FALSE);
        job->target.scan_info = nullptr;
        job->target.num_scans = 0;
    }
    jpeg_write_coefficients(&job->target, coefficients);

    const bool keepIcc = iccMarkersSound(&job->source);
    for (jpeg_saved_marker_ptr marker = job->source.marker_list; marker; marker = marker->next) {
        if (!isJfifApp0(marker) && (keepIcc || !isIccApp2(marker)))
            jpeg_write_marker(&job->target, int(marker->marker), marker->data, marker->data_length);
    }

    jpeg_finish_compress(&job->target);
    jpeg_finish_decompress(&job->source);
    jpeg_destroy_compress(&job->target);
    jpeg_destroy_decompress(&job->source);
    return true;
}

struct CFree
{
    void operator()(void *p) const { std::free(p); }
};

} // namespace

QByteArray transcodeJpegLossless(const QByteArray &jpeg, bool progressive)
{
    if (jpeg.isEmpty())
        return {};
    auto job = std::make_unique<JpegTranscodeJob>();
    const bool ok = runTranscode(job.get(), reinterpret_cast<const unsigned char *>(jpeg.constData()),
                                 static_cast<unsigned long>(jpeg.size()), progressive);
    std::unique_ptr<unsigned char, CFree> buffer(job->buffer);
    if (!ok || !buffer || job->size == 0)
        return {};
    return QByteArray(reinterpret_cast<const char *>(buffer.get()), qsizetype(job->size));
}

} // namespace ImageCodecs
