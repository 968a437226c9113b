/*
 * Builds a tuple of two named formations, each made of four fixed points, encoded through
 * Solvane_Formation.
 */
#include "qax-server/system/Formations.h"

#include "qax-common/packets/Docking.h"
#include "qax-common/python/PyRep.h"

namespace {

struct Position {
    double x, y, z;
};

PyTuple* MakeFormation(const char* name, const Position (&positions)[4])
{
    Solvane_Formation formation;
    formation.name = name;
    // The packet has four separate fields, not an array; this table lets the loop fill them by
    // index, so i = 2 writes positions[2] into pos3.
    Call_PointArg* points[4] = {&formation.pos1, &formation.pos2, &formation.pos3, &formation.pos4};
    for (int i = 0; i < 4; ++i) {
        points[i]->x = positions[i].x;
        points[i]->y = positions[i].y;
        points[i]->z = positions[i].z;
    }
    return formation.Encode();
}

}  // namespace

PyTuple* MakeFormations()
{
    const Position diamond[4] = {{100, 0, 0}, {0, 100, 0}, {-100, 0, 0}, {0, -100, 0}};
    const Position arrow[4] = {{100, 0, -50}, {50, 0, 0}, {-100, 0, -50}, {-50, 0, 0}};
    return NewTuple(MakeFormation("Diamond", diamond), MakeFormation("Arrow", arrow));
}
