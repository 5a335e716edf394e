#pragma once

#include <objbase.h>

namespace ulvek::windows {

// COM for the calling thread as a single-threaded apartment, for as long as the object lives. Made
// before the toolkit starts, so its own initialisation of the same apartment finds it ready.
class ComApartment {
public:
    ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) { }
    ~ComApartment()
    {
        // Every successful initialisation, also S_FALSE (already initialised), needs its uninitialise.
        if (SUCCEEDED(result_))
            CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    // False when the thread was already in another kind of apartment.
    bool entered() const { return SUCCEEDED(result_); }

private:
    HRESULT result_;
};

} // namespace ulvek::windows
