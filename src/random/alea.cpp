// Uniform real draw.
#include "compperm.h"
#include "source.h"

extern "C" {

// r / 32767.0 for the next draw r in 0..32767: one of 32768 equally likely
// values from 0.0 to 1.0, both ends included. Does not reseed.
double alea(void) {
  return static_cast<double>(compperm::source_draw()) / 32767.0;
}

}  // extern "C"
