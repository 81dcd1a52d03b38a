// The plate-with-holes example: a 100 x 60 x 5 plate with 10 x 6 through
// holes of diameter 3 at a 10 mm pitch from (5, 5), united with a
// 60 x 40 x 3 block at (20, 10) on its top; 32 segments per hole.
union() {
    difference() {
        cube([100, 60, 5]);
        for (i = [0:9], j = [0:5])
            translate([5 + 10 * i, 5 + 10 * j, -1]) cylinder(h = 7, d = 3, $fn = 32);
    }
    translate([20, 10, 5]) cube([60, 40, 3]);
}
