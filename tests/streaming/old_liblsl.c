/* A liblsl that says it is 1.00: every function the outlet needs, none of
   them usable. */
int lsl_library_version(void) { return 100; }
double lsl_local_clock(void) { return 0; }
void *lsl_create_streaminfo(void) { return 0; }
void lsl_destroy_streaminfo(void) {}
void *lsl_get_desc(void) { return 0; }
void *lsl_append_child(void) { return 0; }
void *lsl_append_child_value(void) { return 0; }
void *lsl_create_outlet(void) { return 0; }
void lsl_destroy_outlet(void) {}
int lsl_push_chunk_ftn(void) { return 0; }
int lsl_push_sample_strt(void) { return 0; }
int lsl_have_consumers(void) { return 0; }
