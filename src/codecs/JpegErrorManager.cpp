#include "JpegErrorManager.h"

#include <jerror.h>

namespace ImageCodecs {

void jpegErrorExit(j_common_ptr cinfo)
{
    auto *manager = reinterpret_cast<JpegErrorManager *>(cinfo->err);
    std::longjmp(manager->jump, 1);
}

void jpegOutputMessage(j_common_ptr)
{
}

void jpegEmitMessage(j_common_ptr cinfo, int msgLevel)
{
    if (msgLevel >= 0)
        return; // trace messages
    auto *manager = reinterpret_cast<JpegErrorManager *>(cinfo->err);
    ++manager->pub.num_warnings;
    switch (manager->pub.msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION: // a progressive scan missing or out of order
        manager->damaged = true;
        if (manager->stopOnDamage)
            std::longjmp(manager->jump, 1);
        break;
    default:
        // Stray bytes between segments, unknown JFIF or Adobe versions, odd
        // parameters in a sequential scan header that the library reads past
        // on purpose (whole baseline files with zeros there): the picture
        // data is whole.
        break;
    }
}

jpeg_error_mgr *installJpegErrorManager(JpegErrorManager &manager)
{
    jpeg_error_mgr *err = jpeg_std_error(&manager.pub);
    err->error_exit = jpegErrorExit;
    err->output_message = jpegOutputMessage;
    err->emit_message = jpegEmitMessage;
    manager.damaged = false;
    manager.stopOnDamage = false;
    return err;
}

} // namespace ImageCodecs
