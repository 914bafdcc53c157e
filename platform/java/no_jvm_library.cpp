// Gives a loadable library with no JNI entry points to find.
extern "C" int plenar_not_a_jvm() { return 0; }
