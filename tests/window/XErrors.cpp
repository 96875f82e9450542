// Like a host, the test binary handles the display's errors itself: without a window manager
// some window properties the framework sets name atoms that do not exist, and the X library's
// default handler would end the process. (Kept apart: the X headers' macros clash with the
// framework's names.)
#include "tests/window/XErrors.h"

#include <X11/Xlib.h>

namespace cv::testing
{
void ignoreXErrors()
{
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}
} // namespace cv::testing
