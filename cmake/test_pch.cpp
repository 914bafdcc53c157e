// Compiles the precompiled header that the test binaries share; it holds no tests.
