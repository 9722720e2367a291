#pragma once

namespace mivelo::host::win32 {

inline constexpr int kBaseDpi = 96;

struct ScaledRect {
    int x, y, width, height;
    friend constexpr bool operator==(const ScaledRect&, const ScaledRect&) = default;
};

// A rectangle in logical units at a monitor's DPI: each value times dpi / 96, truncated toward
// zero. Integer arithmetic, so that 1280 at 144 dpi is exactly 1920.
constexpr int scaleToDpi(int value, unsigned dpi) {
    return static_cast<int>(static_cast<long long>(value) * static_cast<long long>(dpi) / kBaseDpi);
}
constexpr ScaledRect scaleToDpi(int x, int y, int width, int height, unsigned dpi) {
    return {scaleToDpi(x, dpi), scaleToDpi(y, dpi), scaleToDpi(width, dpi), scaleToDpi(height, dpi)};
}

}  // namespace mivelo::host::win32
