// Lets a test make the next nothrow array allocations fail: the test binary
// replaces the global allocation functions (failing_new.cpp).
#pragma once

// The n-th nothrow new[] from now (1 = the next one) returns null; 0 disarms.
void fail_nothrow_new_at(int n);
