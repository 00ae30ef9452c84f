/*
 * Holds the host's arithmetic and decisions that need no system call: scaling, text conversion,
 * title bar theme and window class bookkeeping. The free functions keep no state.
 * WindowClassRecord does, but it only answers whether to register or unregister, so the caller
 * must act on each true it gets.
 */
#include "host/common/host_rules.h"

namespace lorvane::host {

double dpiScale(unsigned dpi)
{
    return dpi / 96.0;
}

Placement scaleToDpi(const Placement &logical, unsigned dpi)
{
    const double scale = dpiScale(dpi);
    // At 120 DPI the scale is 1.25, so 10 becomes 12.5 and is cut to 12, while 1280 becomes
    // exactly 1600.
    const auto scaled = [scale](int value) { return static_cast<int>(value * scale); };
    return {scaled(logical.x), scaled(logical.y), scaled(logical.width), scaled(logical.height)};
}

std::string utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return {};
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The ++i consumes the low half,
            // which the next pass would otherwise reject as unpaired.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return {};
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

TitleBarTheme titleBarTheme(std::optional<std::uint32_t> appsUseLightTheme)
{
    if (!appsUseLightTheme)
        return TitleBarTheme::Unchanged;
    return *appsUseLightTheme == 0 ? TitleBarTheme::Dark : TitleBarTheme::Light;
}

bool WindowClassRecord::registerIfNeeded()
{
    if (m_registered)
        return false;
    m_registered = true;
    return true;
}

bool WindowClassRecord::unregisterIfUnused()
{
    // A closed but undestroyed window still counts, so the class stays registered for it.
    if (!m_registered || m_windows != 0)
        return false;
    m_registered = false;
    return true;
}

}  // namespace lorvane::host
