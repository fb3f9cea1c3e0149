// What a call raised through the host (FlashProgAPI::ErrorRaise throws
// ProgAPIError): the one error-capture helper of the tests.
#pragma once
#include <gtest/gtest.h>

#include "alg/include/ProgAPI.h"

namespace testsupport {

// Runs f and answers the error it raised through the host; code 0 when it
// raised none.
template <class F>
ProgAPIError RaisedBy(F&& f) {
    try {
        f();
    } catch (const ProgAPIError& e) {
        return e;
    }
    return ProgAPIError(0, 0, "", "");
}

// RaisedBy for a call that must raise: a call that raises nothing is a test
// failure.
template <class F>
ProgAPIError ErrorOf(F&& f) {
    const ProgAPIError e = RaisedBy(f);
    if (e.code == 0) ADD_FAILURE() << "no error raised";
    return e;
}

}  // namespace testsupport
