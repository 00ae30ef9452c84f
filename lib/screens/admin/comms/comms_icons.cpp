/*
 * Builds each icon by handing a fragment of SVG shapes to svg_icons::line. The fragments hold
 * geometry alone, with no colour or stroke width, and their points stay within 0 to 24 both ways.
 * In a path, capital letters take absolute positions and small ones are steps from the last point.
 */
#include "lib/screens/admin/comms/comms_icons.h"

#include "lib/widgets/svg_icons.h"

namespace lorvane::comms::icons {

using svg_icons::line;

QIcon calendar()
{
    return line(R"(<rect x="3" y="5" width="18" height="16" rx="2"/><path d="M16 3v4M8 3v4M3 10h18"/>)");
}
QIcon history()
{
    // The arc runs the long way round from (3,12) to (6,5.3) and leaves a gap at the upper left,
    // where the corner at (3,8) makes the arrow head.
    return line(R"(<path d="M3 12a9 9 0 1 0 3-6.7L3 8"/><path d="M3 3v5h5M12 7v5l3 3"/>)");
}
QIcon login()
{
    return line(R"(<path d="M15 3h4a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2h-4"/><path d="M10 17l5-5-5-5M15 12H3"/>)");
}
QIcon desktop()
{
    return line(R"(<rect x="2" y="4" width="20" height="13" rx="2"/><path d="M8 21h8M12 17v4"/>)");
}
QIcon phone()
{
    return line(R"(<rect x="6" y="2" width="12" height="20" rx="2"/><path d="M11 18h2"/>)");
}
QIcon timer()
{
    return line(R"(<circle cx="12" cy="13" r="8"/><path d="M12 9v4l2 2M9 2h6"/>)");
}
QIcon people()
{
    return line(R"(<circle cx="9" cy="8" r="4"/><path d="M1 21v-1a7 7 0 0 1 14 0v1"/><path d="M16 4a4 4 0 0 1 0 8M23 21v-1a7 7 0 0 0-4-6.3"/>)");
}
QIcon lock()
{
    return line(R"(<rect x="5" y="11" width="14" height="10" rx="2"/><path d="M8 11V7a4 4 0 0 1 8 0v4"/>)");
}
QIcon changeRole()
{
    return line(R"(<circle cx="9" cy="8" r="4"/><path d="M2 21v-1a7 7 0 0 1 10-6.3"/><path d="M17 13l-2 4h5l-2 4"/>)");
}
QIcon resetPassword()
{
    return line(R"(<circle cx="8" cy="15" r="4"/><path d="M11 12l9-9M17 6l3 3M15 8l2 2"/>)");
}
QIcon tune()
{
    // Each line breaks where its knob sits: the top one stops at 14 and resumes at 18, around a
    // circle at 16 of radius 2. Move a circle and both ends must follow.
    return line(R"(<path d="M4 6h10M18 6h2M4 12h4M12 12h8M4 18h12M20 18h0"/><circle cx="16" cy="6" r="2"/><circle cx="10" cy="12" r="2"/><circle cx="18" cy="18" r="2"/>)");
}
QIcon swap()
{
    return line(R"(<path d="M7 4L3 8l4 4M3 8h14M17 12l4 4-4 4M21 16H7"/>)");
}
QIcon forward()
{
    return line(R"(<path d="M5 12h14M13 6l6 6-6 6"/>)");
}
QIcon addPhoto()
{
    // The frame ends at x = 17, where the left arm of the plus centred on (20,6) begins.
    return line(R"(<rect x="3" y="5" width="14" height="14" rx="2"/><path d="M3 16l4-4 4 4 2-2 4 4M20 3v6M17 6h6"/>)");
}
QIcon send()
{
    return line(R"(<path d="M22 2L11 13M22 2l-7 20-4-9-9-4 20-7z"/>)");
}
QIcon remove()
{
    return line(R"(<path d="M3 6h18M8 6V4h8v2M6 6l1 15h10l1-15M10 11v6M14 11v6"/>)");
}
QIcon close()
{
    return line(R"(<path d="M6 6l12 12M18 6L6 18"/>)");
}
QIcon compose()
{
    return line(R"(<path d="M4 20h4L19 9l-4-4L4 16v4zM14 6l4 4"/>)");
}
QIcon megaphone()
{
    return line(R"(<path d="M3 10v4h4l9 5V5L7 10H3z"/><path d="M19 9a4 4 0 0 1 0 6M7 14l1 6h3l-1-5"/>)");
}
QIcon exclamation()
{
    // The h0 is a line of no length: it shows as a dot only when strokes have round or square
    // caps.
    return line(R"(<path d="M12 4v11M12 20h0"/>)");
}
QIcon trophy()
{
    return line(R"(<path d="M8 21h8M12 17v4M7 4h10v6a5 5 0 0 1-10 0V4z"/><path d="M7 6H3v2a4 4 0 0 0 4 4M17 6h4v2a4 4 0 0 1-4 4"/>)");
}
QIcon group()
{
    return line(R"(<circle cx="12" cy="7" r="3"/><circle cx="5" cy="10" r="2"/><circle cx="19" cy="10" r="2"/><path d="M6 20v-2a6 6 0 0 1 12 0v2M1 19v-1a4 4 0 0 1 4-4M23 19v-1a4 4 0 0 0-4-4"/>)");
}
QIcon umbrella()
{
    return line(R"(<path d="M2 12a10 10 0 0 1 20 0H2zM12 12v8a2 2 0 0 0 4 0"/>)");
}
QIcon expandMore()
{
    return line(R"(<path d="M6 9l6 6 6-6"/>)");
}
// The chevron of expandMore() mirrored about y = 12, so a change to one belongs in both.
QIcon expandLess()
{
    return line(R"(<path d="M6 15l6-6 6 6"/>)");
}

}  // namespace lorvane::comms::icons
