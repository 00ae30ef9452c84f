// A library that loads fine but exports no application entry.
#include <QtGlobal>

extern "C" Q_DECL_EXPORT int lorvane_not_an_entry()
{
    return 7;
}
