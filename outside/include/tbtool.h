/* TBTool: the maker's tool library, as the catalog client calls it:
 * 32-bit settings and the texts of platform error numbers.
 *
 * Callers load it by its Windows name "TBTOOL.DLL" and find its functions by
 * ordinal: TbToolProcName(ordinal) names the export under an ordinal.
 *
 * A setting is the REG_DWORD value `key` of
 * HKLM\SOFTWARE\Tamberly\Vaultrix\CurrentVersion\<section> on this computer.
 * Settings of another computer are not reachable from here: reads give the
 * default and writes store nothing. */
#ifndef VAULTRIX_TBTOOL_H_
#define VAULTRIX_TBTOOL_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TBTOOL_API __attribute__((visibility("default")))

#define TBTOOL_LIBRARY "TBTOOL.DLL"
#define TBTOOL_ORDINAL_READ_DWORD 401
#define TBTOOL_ORDINAL_WRITE_DWORD 403
#define TBTOOL_ORDINAL_ERROR_TEXT 601

/* The key that holds the sections. */
#define TBTOOL_SETTINGS_KEY "SOFTWARE\\Tamberly\\Vaultrix\\CurrentVersion"

/* Ordinal 401: the setting, or `default_value` when it is not stored (or
 * `computer` names another computer). `reserved` is NULL. */
typedef uint32_t (*TbToolReadDwordFn)(const char* computer, const char* section,
                                      const char* reserved, const char* key,
                                      uint32_t default_value);
TBTOOL_API uint32_t TbToolReadDword(const char* computer, const char* section,
                                    const char* reserved, const char* key,
                                    uint32_t default_value);

/* Ordinal 403: stores the setting; 0 on success, else a Win32 error number. */
typedef uint32_t (*TbToolWriteDwordFn)(const char* computer, const char* section,
                                       const char* reserved, const char* key, uint32_t value);
TBTOOL_API uint32_t TbToolWriteDword(const char* computer, const char* section,
                                     const char* reserved, const char* key, uint32_t value);

/* Ordinal 601: the text of platform error `error` into `buffer` (`size`
 * bytes, NUL included, cut to fit); an empty text when the platform has
 * none for the number. */
typedef void (*TbToolErrorTextFn)(uint32_t error, char* buffer, uint32_t size);
TBTOOL_API void TbToolErrorText(uint32_t error, char* buffer, uint32_t size);

/* The name of the function exported under `ordinal`, or NULL. */
TBTOOL_API const char* TbToolProcName(int ordinal);

#ifdef __cplusplus
}
#endif

#endif /* VAULTRIX_TBTOOL_H_ */
