// Entry of the application library. The host program's engine resolves this
// symbol after loading data/app.so and calls it on the UI thread.
#include <QtGlobal>

extern "C" Q_DECL_EXPORT int lorvane_app_main(int argc, char **argv)
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return 0;
}
