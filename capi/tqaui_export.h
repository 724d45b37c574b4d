/* Export macro of libtqaui.so; usable from C11 and C++. The library links Qt only, so it
   builds on no export header of the other libraries. */
#ifndef TQAUI_EXPORT_H
#define TQAUI_EXPORT_H

#define TQAUI_API __attribute__((visibility("default")))

#endif
