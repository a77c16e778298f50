/* A header that C99 and C++ accept and C89 does not. */
static inline int not_c89(void) { return 0; }
