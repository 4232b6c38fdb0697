/*
 * Turns a screen's root visual into the pixel layout libswscale writes. FindRootPixelFormat finds
 * the visual and its depth, then the setup's pixmap format for that depth (bits per pixel and
 * scanline padding), then maps the channel masks and the server's byte order to an AVPixelFormat;
 * a miss at any step gives no format.
 */
#include "player/x11_pixel_format.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace zevrin {
namespace {

// Searches every allowed depth of the screen, since a visual's depth is known only from the depth
// list that holds it.
const xcb_visualtype_t* FindVisual(const xcb_screen_t* screen, xcb_visualid_t id, uint8_t* depthOut) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == id) {
                *depthOut = depths.data->depth;
                return visuals.data;
            }
        }
    }
    return nullptr;
}

const xcb_format_t* FindPixmapFormat(const xcb_setup_t* setup, uint8_t depth) {
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats)) {
        if (formats.data->depth == depth) return formats.data;
    }
    return nullptr;
}

// Byte layout for the channel masks, bits per pixel and the server's byte order.
int32_t LayoutFor(const xcb_visualtype_t& v, int bitsPerPixel, bool lsbFirst) {
    const bool rgbHigh = v.red_mask == 0xff0000 && v.green_mask == 0xff00 && v.blue_mask == 0xff;
    const bool bgrHigh = v.red_mask == 0xff && v.green_mask == 0xff00 && v.blue_mask == 0xff0000;
    if (bitsPerPixel == 32) {
        // A 32-bit word with red in 0xff0000, stored least significant byte first, lies in memory
        // as blue, green, red, unused, which is BGR0; stored most significant byte first it is
        // unused, red, green, blue, which is 0RGB.
        if (rgbHigh) return lsbFirst ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_0RGB;
        if (bgrHigh) return lsbFirst ? AV_PIX_FMT_RGB0 : AV_PIX_FMT_0BGR;
    } else if (bitsPerPixel == 24) {
        if (rgbHigh) return lsbFirst ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_RGB24;
        if (bgrHigh) return lsbFirst ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_BGR24;
    } else if (bitsPerPixel == 16) {
        if (v.red_mask == 0xf800 && v.green_mask == 0x07e0 && v.blue_mask == 0x001f)
            return lsbFirst ? AV_PIX_FMT_RGB565LE : AV_PIX_FMT_RGB565BE;
    }
    return AV_PIX_FMT_NONE;
}

}  // namespace

std::optional<X11PixelFormat> FindRootPixelFormat(const xcb_setup_t* setup, const xcb_screen_t* screen) {
    uint8_t depth = 0;
    const xcb_visualtype_t* visual = FindVisual(screen, screen->root_visual, &depth);
    if (visual == nullptr || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR) return std::nullopt;
    const xcb_format_t* format = FindPixmapFormat(setup, depth);
    // The padding is given in bits, and only whole bytes can become scanlinePadBytes; for example,
    // 32 bits gives 4.
    if (format == nullptr || format->scanline_pad % 8 != 0) return std::nullopt;
    const int32_t layout =
        LayoutFor(*visual, format->bits_per_pixel, setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST);
    if (layout == AV_PIX_FMT_NONE) return std::nullopt;
    return X11PixelFormat{visual->visual_id, depth, format->bits_per_pixel / 8, format->scanline_pad / 8, layout};
}

}  // namespace zevrin
