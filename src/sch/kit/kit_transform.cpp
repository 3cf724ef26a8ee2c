// The placement transform of the drawing kit: rotate, mirror, flip and translate composed into
// one 2x3 map.
#include <cmath>

#include "kit/kit.h"

namespace sch {

Transform& Transform::then(float na, float nb, float nc, float nd, float ne, float nf) {
    // The new step applied after this one: N * M.
    const Transform m = *this;
    a = na * m.a + nc * m.b;
    b = nb * m.a + nd * m.b;
    c = na * m.c + nc * m.d;
    d = nb * m.c + nd * m.d;
    e = na * m.e + nc * m.f + ne;
    f = nb * m.e + nd * m.f + nf;
    return *this;
}

Transform& Transform::rotate(float deg) {
    float cs = 0, sn = 0;
    // Quarter turns exactly, so a symbol turned by 90 degrees keeps its grid.
    const float turn = Normalize360(deg);
    if (turn == 0.0f) {
        cs = 1;
    } else if (turn == 90.0f) {
        sn = 1;
    } else if (turn == 180.0f) {
        cs = -1;
    } else if (turn == 270.0f) {
        sn = -1;
    } else {
        const float r = deg * kDegToRad;
        cs = std::cos(r);
        sn = std::sin(r);
    }
    return then(cs, sn, -sn, cs, 0, 0);
}

Transform& Transform::mirrorX(bool on) { return on ? then(-1, 0, 0, 1, 0, 0) : *this; }

Transform& Transform::flipY(bool on) { return on ? then(1, 0, 0, -1, 0, 0) : *this; }

Transform& Transform::translate(float dx, float dy) { return then(1, 0, 0, 1, dx, dy); }

}  // namespace sch
