// Bilinear scaling of 32-bit pixels, one destination row at a time from
// source rows asked for through a callback. The callback can convert a
// picture's row just before it is read, while it is still in the cache, so no
// whole converted picture is written to memory and read back.
//
// The destination is written once per row, whole, with streaming stores
// where its rows are 32-byte aligned (the display's are): the display server
// reads those pixels next, and a normal store would first fetch each line
// back from wherever the server last read it. Measured on our machines, that
// saves a tenth to a third of drawing a scaled view.
//
// The columns are filtered 8 pixels at a time with AVX2 from a table made
// once per pair of widths: each group of 8 output pixels reads two
// neighbouring spans of at most 9 source pixels and picks its pairs with one
// permute. That needs a view at least a quarter as wide as the picture; libyuv's
// column filter, which does one pixel pair at a time, is several times
// slower. Where this does not serve (no AVX2, a narrower view, or a build
// without it), the caller scales with libyuv.
//
// The geometry is libyuv's bilinear one (corners to corners when enlarging,
// centred samples when shrinking); the weights have 6 bits across and 7 down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace zevrin {

// A callable borrowed for the length of one call. Unlike std::function it
// never allocates (the converter's row sources capture more than
// std::function holds in place, and pictures are drawn without allocating).
// Only named callables bind, so it cannot outlive a temporary.
template <typename Signature>
class BorrowedCallable;

template <typename Result, typename... Args>
class BorrowedCallable<Result(Args...)> {
public:
    BorrowedCallable(std::nullptr_t = nullptr) {}
    template <typename Callable>
    requires(!std::is_same_v<std::remove_cv_t<Callable>, BorrowedCallable>) BorrowedCallable(Callable& callable)
        : object_(&callable), call_([](const void* object, Args... args) -> Result {
              return (*static_cast<const Callable*>(object))(args...);
          }) {}

    explicit operator bool() const { return call_ != nullptr; }
    Result operator()(Args... args) const { return call_(object_, args...); }

private:
    const void* object_ = nullptr;
    Result (*call_)(const void*, Args...) = nullptr;
};

class ArgbRowScaler {
public:
    // Returns source row `index` (0 <= index < source height): the source
    // width's pixels of 4 bytes. The rows of the last two calls must stay
    // readable; rows are asked for in rising order.
    using RowSource = BorrowedCallable<const uint8_t*(int32_t index)>;
    // Returns source rows `top` and `top + 1` blended, the lower weighted
    // `weight` / 256 (1 to 255): a caller that can blend before converting,
    // on fewer bytes per pixel, gives this. The row must stay readable until
    // the next call of either source.
    using BlendedRowSource = BorrowedCallable<const uint8_t*(int32_t top, int weight)>;

    ArgbRowScaler();
    ~ArgbRowScaler();
    ArgbRowScaler(const ArgbRowScaler&) = delete;
    ArgbRowScaler& operator=(const ArgbRowScaler&) = delete;

    // Whether Scale serves pictures `sourceWidth` wide scaled to `width` on
    // this machine.
    static bool Serves(int32_t sourceWidth, int32_t width);

    // Writes the source scaled to width x height into `pixels`, rows `stride`
    // bytes apart; nothing beyond `width` pixels of a row is written. Where
    // the view is no taller than the source, `blendedRows` (when given)
    // supplies the blended pairs of rows. false when Serves does not hold, a
    // size is not positive, a source gives no row, or there is no memory.
    bool Scale(int32_t sourceWidth, int32_t sourceHeight, const RowSource& rows, uint8_t* pixels, int32_t stride,
               int32_t width, int32_t height, const BlendedRowSource& blendedRows = {});

    struct ColumnGroup;

private:
    bool PrepareColumns(int32_t sourceWidth, int32_t width);

    std::vector<ColumnGroup> groups_;  // the column table, for:
    int32_t groupsSourceWidth_ = 0, groupsWidth_ = 0;
    std::vector<uint8_t> blended_;   // one source row (or two blended), with a tail
    std::vector<uint8_t> filtered_;  // two rows filtered across, when enlarging downwards
};

}  // namespace zevrin
