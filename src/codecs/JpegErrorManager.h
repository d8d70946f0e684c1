#pragma once
// Internal to the codecs: mozjpeg's error manager with its two replacements,
// shared by the JPEG decoder, encoder and coefficient transcoder.

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

// Only mozjpeg has the extended parameter API the encoder relies on; building
// against plain libjpeg must fail here rather than produce worse files.
static_assert(JBOOLEAN_TRELLIS_QUANT == 0xC5122033, "mozjpeg's jpeglib.h is required");

namespace ImageCodecs {

// The library's error manager followed by the jump target of the calling codec
// function. `pub` must stay the first member: the library hands back its address.
struct JpegErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    // Set when the library warned that the compressed data ends early, is
    // corrupt or lacks a progressive scan (it would fill in the missing
    // picture itself and go on).
    bool damaged = false;
    // When set, such a warning ends the codec function through `jump` at once.
    bool stopOnDamage = false;
};

// error_exit replacement: jumps back to the setjmp point of the codec function.
[[noreturn]] void jpegErrorExit(j_common_ptr cinfo);
// output_message replacement: library warnings are silent.
void jpegOutputMessage(j_common_ptr cinfo);
// emit_message replacement: records data damage in the manager (and jumps
// when asked to); other warnings and trace messages are ignored.
void jpegEmitMessage(j_common_ptr cinfo, int msgLevel);
// Fills `manager` with the standard error manager and both replacements.
jpeg_error_mgr *installJpegErrorManager(JpegErrorManager &manager);

} // namespace ImageCodecs
