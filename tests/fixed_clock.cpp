// Stops the clock for the copy of the bench that it is linked into: this time() takes the
// place of the C library's, so that the bench's srand(time(nullptr)) gets a known seed.
#include "fixed_clock.h"

// NOLINTNEXTLINE(cert-dcl58-cpp,bugprone-reserved-identifier): replacing the library's time() is the point
extern "C" std::time_t time(std::time_t* now) noexcept
{
    if (now != nullptr) {
        *now = kFixedClock;
    }
    return kFixedClock;
}
