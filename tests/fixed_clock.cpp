// Stops the clock for the copy of the bench that it is linked into: this time() takes the
// place of the C library's, so that the bench's srand(time(nullptr)) gets a known seed.
#include "fixed_clock.h"

// The bench asks time(nullptr) alone, so the result is only returned; the parameter goes unnamed
// because the C library's own declaration names it with a reserved identifier.
// NOLINTNEXTLINE(cert-dcl58-cpp,bugprone-reserved-identifier): replacing the library's time() is the point
extern "C" std::time_t time(std::time_t* /*unused*/) noexcept
{
    return kFixedClock;
}
