// The revolved ring example: the L-shaped profile turned a full turn about
// the axis in 32 segments, as many as the rendered mesh has.
rotate_extrude($fn = 32)
    polygon([[10, 0], [20, 0], [20, 5], [15, 5], [15, 30], [10, 30]]);
