// Owners for GStreamer objects: the reference is dropped when the owner goes.
#pragma once

#include <gst/gst.h>

#include <memory>

namespace zevrin::gateway {

struct GstObjectUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
template <typename T>
using GstOwner = std::unique_ptr<T, GstObjectUnref>;

}  // namespace zevrin::gateway
