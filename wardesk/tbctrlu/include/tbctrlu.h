/* The custom-control library: the numeric spin control, window class
 * "TBNumSpin", made on a Qt widget parent and handled through these C
 * exports, and the optional "EnableStatic3DJustification". The program
 * loads it by its Windows name "TBCTRLU.DLL". */
#ifndef TBCTRLU_H
#define TBCTRLU_H

#if defined(__GNUC__)
#define TBCTRLU_EXPORT __attribute__((visibility("default")))
#else
#define TBCTRLU_EXPORT
#endif

#define TBCTRLU_WINDOWS_NAME "TBCTRLU.DLL"
#define TBCTRLU_LIBRARY_NAME "libtbctrlu.so"
#define TBNUMSPIN_CLASS "TBNumSpin"

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero: spin controls made from now on show their value right-aligned
 * in a sunken three-dimensional field (the library's default is plain and
 * left-aligned). */
TBCTRLU_EXPORT void EnableStatic3DJustification(int enable);

/* A spin control as a child of `parent` (a QWidget*), range 0 to 100,
 * value 0; the result is its QWidget*, or null without a parent. */
TBCTRLU_EXPORT void* TBNumSpinCreate(void* parent, int control_id);
TBCTRLU_EXPORT void TBNumSpinSetRange(void* spin, int low, int high);
TBCTRLU_EXPORT void TBNumSpinSetValue(void* spin, int value);
TBCTRLU_EXPORT int TBNumSpinGetValue(void* spin);
/* The shown text into `buffer` (NUL-terminated, cut to `size`); returns
 * the text's length. */
TBCTRLU_EXPORT int TBNumSpinGetText(void* spin, char* buffer, int size);

typedef void (*EnableStatic3DJustificationFn)(int);
typedef void* (*TBNumSpinCreateFn)(void*, int);

#ifdef __cplusplus
}
#endif

#endif
