/* A library whose exports break its list: sample_extra is not listed. */
__attribute__((visibility("default"))) int sample_listed(void) { return 1; }
__attribute__((visibility("default"))) int sample_extra(void) { return 2; }
