#include "JpegErrorManager.h"

namespace ImageCodecs {

void jpegErrorExit(j_common_ptr cinfo)
{
    auto *manager = reinterpret_cast<JpegErrorManager *>(cinfo->err);
    std::longjmp(manager->jump, 1);
}

void jpegOutputMessage(j_common_ptr)
{
}

jpeg_error_mgr *installJpegErrorManager(JpegErrorManager &manager)
{
    jpeg_error_mgr *err = jpeg_std_error(&manager.pub);
    err->error_exit = jpegErrorExit;
    err->output_message = jpegOutputMessage;
    return err;
}

} // namespace ImageCodecs
